// What install does beyond creating the service, and uninstall's undoing of it: the failure actions
// and the shutdown budget, the output folder's access for the service's account, and the check of
// who may change the program's files. Each step that cannot be done is a warning in words on
// standard error; the service is installed all the same.
#pragma once

#include "host/service/service_install_record_windows.h"

#include <windows.h>

#include <string>
#include <vector>

// Restart after a minute on each failure (a stop with a non-zero exit code counts), and the time
// the system's shutdown waits for the service.
void SetRecoveryAndShutdown(SC_HANDLE service);

// Gives `account` read and write access to the folder of `outputPath` (see folder_access_windows.h)
// and records it for uninstall; says what it did on standard output.
void GiveOutputFolderAccess(const std::wstring& serviceName, const std::string& account,
                            const std::string& outputPath);
// Removes the entry that install recorded (read before the service was deleted), if any.
void TakeBackOutputFolderAccess(const InstallRecord& record, const std::string& account);

// Warns when a group of non-administrators can change the program's folder, the program or a DLL
// beside it, or the --module file and its folder (empty when none is given): any of them could then
// run code as `account`.
void WarnOfChangeableProgram(const std::wstring& programPath, const std::string& modulePath,
                             const std::string& account);
