// What install changed beyond the service's own entry, kept beside that entry so that uninstall
// undoes it and nothing else.
#pragma once

#include <string>

struct InstallRecord {
    // The folder whose access list install gave an entry for the account `grantedSid` ("S-1-5-...");
    // both empty when it gave none (the entry was there already, or could not be added).
    std::wstring grantedFolder;
    std::string grantedSid;
};

// Written under the service's key (its Parameters), which the service manager removes with the
// service. False with why in *error.
bool WriteInstallRecord(const std::wstring& serviceName, const InstallRecord& record, std::string* error);
// What install recorded; empty when nothing (or the key cannot be read).
InstallRecord ReadInstallRecord(const std::wstring& serviceName);
