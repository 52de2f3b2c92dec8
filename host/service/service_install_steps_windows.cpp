/*
 * Carries out the install and uninstall steps whose failure does not undo the install; each one
 * reports trouble as a warning on stderr. SetRecoveryAndShutdown sets restart, failure and
 * preshutdown settings. GiveOutputFolderAccess gives the service's account an access entry on the
 * output's folder, and records it with WriteInstallRecord only when it added one.
 * TakeBackOutputFolderAccess reverses just that recorded entry. WarnOfChangeableProgram lists the
 * program, DLL and module files that users who are not administrators could change.
 */
#include "host/service/service_install_steps_windows.h"

#include "host/cli/error_text.h"
#include "host/output/output_folders.h"
#include "host/output/output_template.h"
#include "host/service/folder_access_windows.h"
#include "host/service/service_command_line.h"
#include "host/text/utf8_conversion.h"

#include <cstdio>

namespace {

void Warn(const std::string& message) {
    std::fprintf(stderr, "rfc3164-host: warning: %s\n", message.c_str());
}

std::string EnvironmentFolder(const wchar_t* name) {
    wchar_t value[MAX_PATH + 1];
    // When the buffer is too small GetEnvironmentVariableW returns the size needed, which is above
    // MAX_PATH, so a variable that is too long or unset gives an empty string.
    const DWORD size = GetEnvironmentVariableW(name, value, MAX_PATH + 1);
    return size > 0 && size <= MAX_PATH ? Utf8FromUtf16(value) : std::string();
}

// The folders where an access entry for the service would open the system to it.
std::vector<std::string> SystemFolders() {
    std::vector<std::string> folders;
    wchar_t windows[MAX_PATH + 1];
    // The same rule holds here: a result above MAX_PATH is a required size, not a length.
    const UINT size = GetWindowsDirectoryW(windows, MAX_PATH + 1);
    if (size > 0 && size <= MAX_PATH) {
        folders.push_back(Utf8FromUtf16(windows));
    }
    // Variables that are not set, such as ProgramFiles(x86) on a 32-bit system, are skipped; a
    // folder listed twice does no harm.
    for (const wchar_t* name : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432"}) {
        const std::string folder = EnvironmentFolder(name);
        if (!folder.empty()) {
            folders.push_back(folder);
        }
    }
    return folders;
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring FolderOf(const std::wstring& path) {
    return Utf16FromUtf8(WindowsFolderOf(Utf8FromUtf16(path)));
}

} // namespace

void SetRecoveryAndShutdown(SC_HANDLE service) {
    // Three identical actions; the service manager repeats the last action for every further
    // failure, so each failure restarts after 60 s.
    SC_ACTION restart[3];
    for (SC_ACTION& action : restart) {
        action = {SC_ACTION_RESTART, kServiceRestartDelayMs};
    }
    // The failure count resets after 86400 s; the reboot message and the failure command stay
    // null.
    SERVICE_FAILURE_ACTIONSW actions = {kServiceFailureResetSeconds, nullptr, nullptr, 3, restart};
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions)) {
        Warn("cannot set the service's failure actions (restart after a minute): " +
             SystemErrorText(GetLastError()));
    }
    // With this flag, a stop that reports a non-zero exit code, such as kServiceOutputFailed (4),
    // triggers the restart just as a crash does.
    SERVICE_FAILURE_ACTIONS_FLAG onStopWithError = {TRUE};
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onStopWithError)) {
        Warn(
            "cannot make a stop with an error code count as a failure (only a crash restarts the service): " +
            SystemErrorText(GetLastError()));
    }
    // At shutdown the service is told 30 s ahead of the other services, enough for the listener's
    // two 10 s budgets.
    SERVICE_PRESHUTDOWN_INFO shutdown = {kServicePreshutdownTimeoutMs};
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_PRESHUTDOWN_INFO, &shutdown)) {
        Warn("cannot give the service " + std::to_string(kServicePreshutdownTimeoutMs / 1000) +
             " s to write its records at shutdown: " + SystemErrorText(GetLastError()));
    }
}

void GiveOutputFolderAccess(const std::wstring& serviceName, const std::string& account,
                            const std::string& outputPath) {
    // A template's files lie below its fixed folder, in folders that the service makes: the entry
    // goes on that folder (made now, by the administrator) and reaches everything below it.
    OutputTemplate outputTemplate;
    std::string error;
    // A template that does not parse, or is plain, falls back to the folder of the path itself,
    // and the entry then reaches only the files directly in it.
    const bool wholeTree = outputTemplate.Parse(outputPath, &error) && !outputTemplate.IsPlain();
    std::string folder = WindowsFolderOf(outputPath);
    if (wholeTree) {
        folder = outputTemplate.Folder();
        // Drops the last character of the template's folder, except for a one-character folder or
        // a drive root: "C:\syslog\" becomes "C:\syslog" while "C:\" stays.
        if (folder.size() > 1 && !(folder.size() == 3 && folder[1] == ':')) {
            folder.pop_back();
        }
        // A failure to make the folders only warns; the IsFolder check below then reports the
        // missing folder.
        if (!folder.empty() && !CreateFoldersOf(outputTemplate.Folder(), &error)) {
            Warn(error);
        }
    }
    const std::wstring wideFolder = Utf16FromUtf8(folder);
    const std::string grantText = "give " + account + " read and write access to " + folder + " yourself";
    // The refusal is checked before existence, so a system folder is neither granted access nor
    // reported as missing.
    const std::string refusal = OutputFolderRefusal(folder, SystemFolders());
    if (!refusal.empty()) {
        Warn("the access of " + folder + " is left as it is: " + refusal);
        return;
    }
    if (!IsFolder(wideFolder)) {
        Warn("the output's folder " + folder + " does not exist: create it and " + grantText +
             " (or install again)");
        return;
    }
    SidBytes sid;
    GrantOutcome outcome = GrantOutcome::NotKept;
    // The account name is resolved now that the service exists, which a virtual account needs;
    // either failure leaves the grant to the administrator.
    if (!AccountSid(Utf16FromUtf8(account), &sid, &error) ||
        !GrantFolderAccess(wideFolder, PSID(sid.data()), &outcome, &error, wholeTree)) {
        Warn(error + "; " + grantText);
        return;
    }
    switch (outcome) {
    case GrantOutcome::AlreadyThere:
        std::printf("%s may already read and write %s\n", account.c_str(), folder.c_str());
        break;
    case GrantOutcome::NotKept:
        Warn("the access list of " + folder + " did not keep the entry for " + account +
             " (a file system without access lists?): make sure that it may write there");
        break;
    case GrantOutcome::Added:
        std::printf(wholeTree ? "%s may read, write and delete in %s (the folder and everything below it)\n"
                              : "%s may read and write %s (the folder and the files directly in it)\n",
                    account.c_str(), folder.c_str());
        // Only an entry this install added is recorded, so uninstall never removes an entry that
        // was there before.
        if (!WriteInstallRecord(serviceName, {wideFolder, SidText(PSID(sid.data()))}, &error)) {
            Warn(error + "; uninstall will leave that entry");
        }
        break;
    }
}

void TakeBackOutputFolderAccess(const InstallRecord& record, const std::string& account) {
    if (record.grantedFolder.empty()) {
        return;
    }
    const std::string folder = Utf8FromUtf16(record.grantedFolder);
    SidBytes sid;
    bool removed = false;
    std::string error;
    // The checks run in order: a record that is not a SID, a folder that is gone, a revocation
    // that failed, and then an entry that no longer matches what install added.
    if (!SidFromText(record.grantedSid, &sid)) {
        Warn("the account " + record.grantedSid + " recorded by install is not a SID; the access of " +
             folder + " is left as it is");
    } else if (!IsFolder(record.grantedFolder)) {
        std::printf("%s is gone, and %s's access to it with it\n", folder.c_str(), account.c_str());
    } else if (!RevokeFolderAccess(record.grantedFolder, PSID(sid.data()), &removed, &error)) {
        Warn(error + "; remove the entry for " + account + " yourself");
    } else if (!removed) {
        std::printf("the entry install gave %s on %s was changed or removed since; it is left as it is\n",
                    account.c_str(), folder.c_str());
    } else {
        std::printf("removed %s's access to %s\n", account.c_str(), folder.c_str());
    }
}

void WarnOfChangeableProgram(const std::wstring& programPath, const std::string& modulePath,
                             const std::string& account) {
    std::vector<std::wstring> paths;
    // The program's folder and each DLL directly in it are checked along with the program file,
    // since replacing any of them changes the code that runs as the account.
    const std::wstring programFolder = FolderOf(programPath);
    paths.push_back(programFolder);
    paths.push_back(programPath);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((programFolder + L"\\*.dll").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            paths.push_back(programFolder + L"\\" + found.cFileName);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    if (!modulePath.empty()) {
        const std::wstring module = Utf16FromUtf8(modulePath);
        const std::wstring moduleFolder = FolderOf(module);
        // A module in the program's own folder, compared without case, is already covered; only a
        // module elsewhere adds its folder and file.
        if (CompareStringOrdinal(moduleFolder.c_str(), -1, programFolder.c_str(), -1, TRUE) != CSTR_EQUAL) {
            paths.push_back(moduleFolder);
            paths.push_back(module);
        }
    }
    const std::vector<std::string> lines = NonAdministratorChangesOf(paths);
    // An empty result prints nothing.
    if (lines.empty()) {
        return;
    }
    std::string message = "users who are not administrators can change the program's files, and through them "
                          "run their code as " +
                          account + ":";
    for (const std::string& line : lines) {
        message += "\n  " + line;
    }
    message +=
        "\n  Keep the program and its DLL in a folder that only administrators can change (one under " +
        EnvironmentFolder(L"ProgramFiles") + ", for example).";
    Warn(message);
}
