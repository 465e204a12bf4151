// A fuzzer's start: the program's types registered through the tests' one entry before the first
// input asks for a description (fuzz/CMakeLists.txt picks the whole engine's or the reflection
// layer's registration by what the fuzzer links).
#include "tests/common/TypeRegistrationForTests.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RegisterTypesForTests();
    return 0;
}
