// The io and os libraries, on files in a fresh temporary folder (the global
// "dir" in the snippets) and with TZ=UTC.

#include "VmLibTestSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

// Runs Lua snippets that use real files, dates and environment variables, and compares their
// results as text. SetUp makes the folder before it calls the base class, since opening a state
// calls OnOpen, which needs mDir. Check opens a fresh state for each snippet, and OnOpen sets
// "dir" again in each one, while the folder and its files last for the whole test. One test stands
// outside the fixture because it makes its own states in a child process.
class VmIoOsLibTest : public VmLibTest {
protected:
    void SetUp() override {
        // The local-time snippets expect UTC results, and tzset makes the C library take up the
        // new zone at once.
        setenv("TZ", "UTC", 1);
        tzset();
        // A writable array, because mkdtemp replaces the six X characters in place with the name
        // it picked.
        char folder[] = "/tmp/vm_io_test_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mDir = folder;
        VmLibTest::SetUp();
    }
    void OnOpen() override {
        lua_pushstring(L, mDir.c_str());
        lua_setglobal(L, "dir");
    }
    void TearDown() override {
        VmLibTest::TearDown();
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not end the test run.
        std::filesystem::remove_all(mDir, ec);
    }
    // Path of this test's folder, without a closing slash; snippets append names such as '/a.txt'.
    std::string mDir;
};

TEST_F(VmIoOsLibTest, NoProcesses) {
    // Arguments are checked before popen refuses, so a missing or wrong one gets the usual
    // argument error. os.execute does not look at its argument at all: even a table gives -1.
    Check({
        {"return io.popen('ls')", "!'popen' not supported"},
        {"return io.popen()", "!bad argument #1 to 'popen' (string expected, got no value)"},
        {"return io.popen('ls', {})", "!bad argument #2 to 'popen' (string expected, got table)"},
        {"return os.execute(), os.execute('exit 3'), os.execute({})", "-1\t-1\t-1"},
    });
}

TEST_F(VmIoOsLibTest, StandardHandles) {
    // Closing a standard stream returns nil and a message instead of raising an error. io.type
    // accepts any value and answers nil for foreign userdata, but it does insist on having an
    // argument.
    Check({
        {"return io.stdout:close()", "nil\tcannot close standard file"},
        {"return io.close(io.stderr)", "nil\tcannot close standard file"},
        {"return io.type(io.stdout), io.type(io.stdin), io.type(42), io.type(newproxy(true)), io.type({})",
         "file\tfile\tnil\tnil\tnil"},
        {"return io.input() == io.stdin, io.output() == io.stdout, tostring(io.stdout):sub(1, 6)",
         "true\ttrue\tfile ("},
        {"return io.stdout.write(newproxy(), 'x')", "!bad argument #1 to 'write' (FILE* expected, got userdata)"},
        {"return io.type()", "!bad argument #1 to 'type' (value expected)"},
    });
}

// A memory error at any point while the io library opens leaves the
// process's standard streams open once the state is closed. Run in a child:
// the fault closes the child's own stdout, not the test runner's.
TEST(VmIoLibMemoryTest, StandardStreamsSurviveAFailedOpen) {
    // Output still buffered at the fork would exist in both processes and could be written twice.
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Round k makes allocation k fail. The rounds go on until the libraries open without
        // meeting the failure, so each earlier allocation has had its turn.
        for (long k = 1; k < 100000; k++) {
            VmCappedAllocator a;
            a.mFailAt = k;
            lua_State* L = lua_newstate(VmCappedAlloc, &a);
            // The failure came while the state itself was being made, so there is no library to
            // test in this round.
            if (L == nullptr)
                continue;
            lua_atpanic(L, [](lua_State*) { return 0; });
            int status = VmRunGuarded(
                L, [](lua_State* S, void*) { luaL_openlibs(S); }, nullptr);
            // Closing the state finalizes the file handles made so far, half-built ones included,
            // so the descriptors are looked at only afterwards.
            lua_close(L);
            // F_GETFD changes nothing and returns -1 for a descriptor that is not open.
            for (int fd : {0, 1, 2})
                if (fcntl(fd, F_GETFD) == -1)
                    _exit(10 + fd);
            if (status == 0)
                _exit(0);
        }
        // _exit leaves without flushing inherited buffers or running exit handlers, which belong
        // to the parent.
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only if the child ended by itself; a child killed by a
    // signal stops here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 + the descriptor that was closed; 1: the libraries never opened";
}

TEST_F(VmIoOsLibTest, ReadFormats) {
    // The seek after each write is needed before reading the same stream. '*n' stops right behind
    // 12.5, so '*l' then gets the empty rest of that line. read(0) tests for the end: an empty
    // string while data remains, nil after it. '*a' at the end gives an empty string, '*l' gives
    // nil. Reading stops at the first format that fails, so '*l', '*n', '*l' on "abc" and "xyz"
    // gives only two results.
    Check({
        {"local f = io.tmpfile() f:write('12.5\\nrest') f:seek('set') return f:read('*n', '*l')", "12.5\t"},
        {"local f = io.tmpfile() f:write('ab') f:seek('set') local a, b = f:read(0), f:read(2) "
         "return a, b, f:read(0), f:read('*a'), f:read('*l'), f:read(1)",
         "\tab\tnil\t\tnil\tnil"},
        {"local f = io.tmpfile() f:write('x\\n\\nlast') f:seek('set') return f:read(), f:read('*l'), f:read('*l'), "
         "f:read('*l')",
         "x\t\tlast\tnil"},
        {"local f = io.tmpfile() f:write('abc\\nxyz') f:seek('set') return f:read('*l', '*n', '*l')", "abc\tnil"},
        {"local f = io.tmpfile() f:write('1 2 0x10') f:seek('set') return f:read('*n', '*n', '*number')", "1\t2\t16"},
        {"local f = io.tmpfile() f:write('abc') f:seek('set') return f:read(2^40), f:read(-5), f:read(0/0)",
         "abc\tnil\tnil"},
        {"local f = io.tmpfile() return f:read('*x')", "!bad argument #1 to 'read' (invalid format)"},
        {"local f = io.tmpfile() return f:read('x')", "!bad argument #1 to 'read' (invalid option)"},
        {"local f = io.tmpfile() return f:read({})", "!bad argument #1 to 'read' (invalid option)"},
    });
    // Lines of any length come back whole.
    EXPECT_EQ(Run("local f = io.tmpfile() local long = ('x'):rep(5000) f:write(long, '\\n', long) f:seek('set') "
                  "local a, b, c = f:read('*l', '*l', '*l') return #a, #b, c"),
              "5000\t5000\tnil");
}

TEST_F(VmIoOsLibTest, WriteSeekAndBuffering) {
    // A write of 0.1 shows the single-precision value, 0.10000000149012. Seeking to the end of
    // 'hello' gives 5, two back gives 3, and 'lo' is left to read. A seek refused by the system
    // returns nil, message and code; a bad option raises an error.
    Check({
        {"local f = io.tmpfile() return f:write(0.1, ' ', 3, 'x'), f:seek('set'), f:read('*a')",
         "true\t0\t0.10000000149012 3x"},
        {"local f = io.tmpfile() f:write('hello') return f:seek('end'), f:seek('cur', -2), f:read('*a')", "5\t3\tlo"},
        {"local f = io.tmpfile() return f:seek('set', -1)", "nil\tInvalid argument\t22"},
        {"local f = io.tmpfile() return f:seek('bad')", "!bad argument #1 to 'seek' (invalid option 'bad')"},
        {"local f = io.tmpfile() return f:setvbuf('no'), f:setvbuf('full', 4096), f:setvbuf('line', -1), f:flush()",
         "true\ttrue\ttrue\ttrue"},
        {"local f = io.tmpfile() return f:setvbuf('other')", "!bad argument #1 to 'setvbuf' (invalid option 'other')"},
        {"local f = io.tmpfile() return f:write({})", "!bad argument #1 to 'write' (string expected, got table)"},
    });
}

TEST_F(VmIoOsLibTest, ClosedHandles) {
    // The handle outlives its stream, so each use has to notice the closed state, and so does the
    // collector, which meets the handle after an explicit close. The default input and output keep
    // pointing at a closed file and report it with their own messages.
    Check({
        {"local f = io.tmpfile() local ok = f:close() return ok, io.type(f), tostring(f)",
         "true\tclosed file\tfile (closed)"},
        {"local f = io.tmpfile() f:close() return f:read()", "!attempt to use a closed file"},
        {"local f = io.tmpfile() f:close() return io.close(f)", "!attempt to use a closed file"},
        {"local f = io.tmpfile() f:close() f = nil collectgarbage() collectgarbage() return 'ok'", "ok"},
        {"local f = io.tmpfile() io.output(f) f:close() return io.write('x')", "!standard output file is closed"},
        {"local f = io.tmpfile() io.input(f) f:close() return io.read()", "!standard input file is closed"},
        {"local f = io.tmpfile() f:write('a\\nb') f:seek('set') local it = f:lines() local first = it() f:close() "
         "return first, pcall(it)",
         "a\tfalse\tfile is already closed"},
    });
}

TEST_F(VmIoOsLibTest, NamedFiles) {
    // Only the last 25 characters of the open error are compared, the length of "No such file or
    // directory", because the path before them changes with the folder. io.close() does not bring
    // standard output back: io.output() is still the closed b.txt, hence false.
    Check({
        {"local n = dir .. '/a.txt' local f = io.open(n, 'w') f:write('one\\ntwo\\n') f:close() "
         "local t = {} for l in io.lines(n) do t[#t + 1] = l end return #t, t[1], t[2]",
         "2\tone\ttwo"},
        {"local f, msg, code = io.open(dir .. '/none/x') return f, msg:sub(-25), code",
         "nil\tNo such file or directory\t2"},
        {"return io.lines(dir .. '/none')", "!/none: No such file or directory)"},
        {"return io.input(dir .. '/none')", "!/none: No such file or directory)"},
        {"local n = dir .. '/b.txt' io.output(n) io.write('x', 1) io.close() io.input(n) "
         "return io.read('*a'), io.output() == io.stdout",
         "x1\tfalse"},
        {"local n = dir .. '/c.txt' io.open(n, 'w'):close() return os.rename(n, n .. '2'), os.remove(n .. '2'), "
         "select(3, os.remove(n))",
         "true\ttrue\t2"},
        {"local n = dir .. '/d' return select(2, os.rename(n, n .. 'x')) == n .. ': No such file or directory'",
         "true"},
    });
    // Check looks only at the end of an error, so the front of this message is tested here, in the
    // state of the last snippet, where "dir" is still set.
    EXPECT_NE(Run("return io.lines(dir .. '/none')").find("bad argument #1 to 'lines'"), std::string::npos);
}

TEST_F(VmIoOsLibTest, Dates) {
    // 259200 is three days of 86400 seconds, which gives Sunday, 4 January 1970. Near 1.7 billion,
    // single-precision numbers lie 128 apart, so the 2024 time is a multiple of 128. A missing
    // hour counts as 12: 86400 + 43200 = 129600. NaN counts as 0, while os.date answers nil for
    // times far out of range.
    Check({
        {"local t = os.date('!*t', 259200) return t.year, t.month, t.day, t.wday, t.yday, t.hour, t.isdst",
         "1970\t1\t4\t1\t4\t0\tfalse"},
        {"return os.date('!%Y%', 0), os.date('!%Y-%m-%d %H:%M:%S', 86399), os.date('!x%%y', 0)",
         "1970%\t1970-01-01 23:59:59\tx%y"},
        {"return os.date('!*t', 1e30), os.date('!*t', -1/0), os.date('!%Y', 0/0)", "nil\tnil\t1970"},
        {"return os.date('*t', 0).year, type(os.date()), type(os.date('%c'))", "1970\tstring\tstring"},
        {"return os.time{year=2024, month=5, day=10, hour=12, sec=30} % 128, os.time{year=1970, month=1, day=2}",
         "0\t129600"},
        {"return os.time{year=2024, month=5}", "!field 'day' missing in date table"},
        {"return os.time{day=1, month=1}", "!field 'year' missing in date table"},
        {"return os.time(1)", "!bad argument #1 to 'time' (table expected, got number)"},
        {"return os.time{year=1970, month=1, day=1, hour=0/0}, os.time{year=1970, month=1, day=1, hour=1e30} > 0",
         "0\ttrue"},
        {"return os.difftime(10, 4), os.difftime(5), type(os.time()), os.clock() >= 0", "6\t5\tnumber\ttrue"},
    });
}

TEST_F(VmIoOsLibTest, Environment) {
    // os.tmpname creates the file as well as naming it, which is why opening it for reading works
    // and finds it empty.
    Check({
        {"return os.getenv('TZ'), os.getenv('VM_TEST_NO_SUCH_VARIABLE')", "UTC\tnil"},
        {"local n = os.tmpname() local f = io.open(n) local s = f:read('*a') f:close() os.remove(n) return s, #n > 0",
         "\ttrue"},
        {"return os.setlocale(), os.setlocale(nil, 'numeric'), os.setlocale('C', 'time')", "C\tC\tC"},
        {"return os.setlocale('C', 'bad')", "!bad argument #2 to 'setlocale' (invalid option 'bad')"},
    });
    // The name is made in $TMPDIR; a folder that does not exist fails.
    setenv("TMPDIR", mDir.c_str(), 1);
    // This file is left behind on purpose: it lies in mDir, which TearDown removes.
    EXPECT_EQ(Run("local n = os.tmpname() return n:sub(1, #dir) == dir, io.open(n) ~= nil"), "true\ttrue");
    setenv("TMPDIR", (mDir + "/none").c_str(), 1);
    // The "t:1:" prefix comes from the chunk name "=t" that Run passes; the '=' means the name is
    // shown as it stands.
    EXPECT_EQ(Run("return os.tmpname()"), "error: t:1: unable to generate a unique filename");
    unsetenv("TMPDIR");
}

} // namespace
