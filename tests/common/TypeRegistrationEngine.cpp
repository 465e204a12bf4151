/*
 * Installs the engine folders' types first, then registers all types.
 */
#include "TypeRegistrationForTests.h"

#include "meta/RegisterAllTypes.h"
#include "script_api/EngineFolders.h"

void RegisterTypesForTests() {
    InstallEngineFolderTypes();
    RegisterAllTypes();
}
