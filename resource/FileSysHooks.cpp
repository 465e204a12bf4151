/*
 * Holds the one process-wide hook table, built on first use.
 */
#include "resource/FileSysHooks.h"

FileSysHooks& GetFileSysHooks() {
    static FileSysHooks sHooks;
    return sHooks;
}
