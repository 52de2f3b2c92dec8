// What the service tests read back through the system's own functions (Wine's sc has no qc or
// qfailure, and Wine has no icacls):
//   service_probe config NAME   the account the service runs as, its failure actions, whether a stop
//                               with an error counts as a failure, and its preshutdown time
//   service_probe acl PATH      the access list of a file or folder, in SDDL
// Each line says what it shows or why it cannot be read. Exit status 1 when NAME or PATH is not there.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A configuration of the service, read into a buffer that fits it; empty with the error in *code.
std::vector<BYTE> Config2(SC_HANDLE service, DWORD level, DWORD* code) {
    DWORD needed = 0;
    QueryServiceConfig2W(service, level, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed > 0 ? needed : 1);
    if (!QueryServiceConfig2W(service, level, buffer.data(), DWORD(buffer.size()), &needed)) {
        *code = GetLastError();
        return std::vector<BYTE>();
    }
    return buffer;
}

int Config(const wchar_t* name) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager != nullptr ? OpenServiceW(manager, name, SERVICE_QUERY_CONFIG) : nullptr;
    if (service == nullptr) {
        std::printf("cannot open the service: error %lu\n", GetLastError());
        return 1;
    }
    DWORD needed = 0;
    QueryServiceConfigW(service, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed > 0 ? needed : 1);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (QueryServiceConfigW(service, config, DWORD(buffer.size()), &needed)) {
        std::printf("account: %ls\n",
                    config->lpServiceStartName != nullptr ? config->lpServiceStartName : L"");
    } else {
        std::printf("account: cannot be read (error %lu)\n", GetLastError());
    }
    DWORD code = 0;
    const std::vector<BYTE> actions = Config2(service, SERVICE_CONFIG_FAILURE_ACTIONS, &code);
    if (actions.empty()) {
        std::printf("failure actions: cannot be read (error %lu)\n", code);
    } else {
        const auto* failure = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(actions.data());
        std::printf("failure actions: reset after %lu s", failure->dwResetPeriod);
        for (DWORD i = 0; i < failure->cActions; ++i) {
            const SC_ACTION& action = failure->lpsaActions[i];
            std::printf("; %s after %lu ms",
                        action.Type == SC_ACTION_RESTART  ? "restart"
                        : action.Type == SC_ACTION_NONE   ? "none"
                        : action.Type == SC_ACTION_REBOOT ? "reboot"
                                                          : "run command",
                        action.Delay);
        }
        std::printf("\n");
    }
    const std::vector<BYTE> flag = Config2(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &code);
    if (flag.empty()) {
        std::printf("stop with an error is a failure: cannot be read (error %lu)\n", code);
    } else {
        std::printf("stop with an error is a failure: %s\n",
                    reinterpret_cast<const SERVICE_FAILURE_ACTIONS_FLAG*>(flag.data())
                            ->fFailureActionsOnNonCrashFailures
                        ? "yes"
                        : "no");
    }
    const std::vector<BYTE> preshutdown = Config2(service, SERVICE_CONFIG_PRESHUTDOWN_INFO, &code);
    if (preshutdown.empty()) {
        std::printf("preshutdown timeout: cannot be read (error %lu)\n", code);
    } else {
        std::printf(
            "preshutdown timeout: %lu ms\n",
            reinterpret_cast<const SERVICE_PRESHUTDOWN_INFO*>(preshutdown.data())->dwPreshutdownTimeout);
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return 0;
}

int Acl(const wchar_t* path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    const DWORD status = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                               nullptr, &dacl, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) {
        std::printf("cannot read the access list: error %lu\n", status);
        return 1;
    }
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr)) {
        std::printf("cannot convert the access list: error %lu\n", GetLastError());
        LocalFree(descriptor);
        return 1;
    }
    std::printf("%ls\n", text);
    LocalFree(text);
    LocalFree(descriptor);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring(argv[1]) == L"config") {
        return Config(argv[2]);
    }
    if (argc == 3 && std::wstring(argv[1]) == L"acl") {
        return Acl(argv[2]);
    }
    std::fprintf(stderr, "usage: service_probe config NAME | acl PATH\n");
    return 2;
}
