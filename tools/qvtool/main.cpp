// qvtool: the project's data tool. `qvtool COMMAND ...`; `qvtool` alone lists the commands.
#include "tools/qvtool/QvToolCommands.h"

#include "core/Thread.h"

int main(int argc, char** argv) {
    InitializeMainThread();
    return QvToolRun(argc, argv);
}
