// Who may change a folder or a file: the entry install adds to the output's folder for the service's
// account (and uninstall removes), and the check of the program's files for groups of
// non-administrators that could change them.
#pragma once

#include "host/service/service_account_windows.h"

#include <string>
#include <vector>

// What the service's account gets on the output's folder: read and write, no delete; on the folder
// (create files) and on the files directly in it (append), not on sub-folders.
constexpr DWORD kOutputFolderRights = FILE_GENERIC_READ | FILE_GENERIC_WRITE;
constexpr BYTE kOutputFolderInheritance = OBJECT_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE;
// What it gets on the fixed folder of an --output template, whose files lie in folders that the
// service makes below it: read, write and delete (--keep-days deletes old files and the folders they
// leave empty), on the folder and on every folder and file below it.
constexpr DWORD kTemplateFolderRights = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
constexpr BYTE kTemplateFolderInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// On access lists in memory. A null list is the system's "no access list": everyone may do anything.

// True when one allow entry for `sid` itself already gives `rights` on the folder and on what
// `inheritance` passes them on to (and no deny entry for it takes any of them away).
bool AclGrants(const ACL* acl, PSID sid, DWORD rights, BYTE inheritance = kOutputFolderInheritance);
// The list with an entry that allows `rights` to `sid`, inherited as `inheritance` says, placed after
// the list's other explicit entries and before the inherited ones (the system's order).
std::vector<BYTE> AclWithGrant(const ACL* acl, PSID sid, DWORD rights,
                               BYTE inheritance = kOutputFolderInheritance);
// The list without the first explicit entry that AclWithGrant adds for these; false when there is
// none (it was changed or removed since), *result untouched.
bool AclWithoutGrant(const ACL* acl, PSID sid, DWORD rights, std::vector<BYTE>* result,
                     BYTE inheritance = kOutputFolderInheritance);

// A group that holds every user or a broad class of them (Everyone, Authenticated Users, Users,
// INTERACTIVE, Guests, ...; Domain Users and Domain Guests of any domain).
bool IsNonAdministratorGroup(PSID sid);
// Each such group that the list lets change a folder (add files, delete its files, delete or rename
// it, change its permissions, take ownership) or a file (write, delete or rename, permissions,
// ownership), with those rights.
struct GroupRights {
    SidBytes group;
    DWORD rights;
};
std::vector<GroupRights> NonAdministratorChanges(const ACL* acl, bool folder);
// Those rights in words: "add files, delete its files".
std::string ChangeRightsText(DWORD rights, bool folder);

// On the file system.

enum class GrantOutcome {
    Added,        // the entry was added (and read back)
    AlreadyThere, // an entry that gives as much was there: nothing changed
    NotKept,      // written, but the folder's list does not hold it when read back (a file system
                  // without access lists, or Wine)
};
// Adds the entry for `sid` to the folder's access list, keeping whether the list inherits from the
// folder's parent; the system passes it on to the files in the folder (with `wholeTree`, the template
// folder's entry, to every folder and file below it). False with why in *error.
bool GrantFolderAccess(const std::wstring& folder, PSID sid, GrantOutcome* outcome, std::string* error,
                       bool wholeTree = false);
// Removes that entry, of either kind; *removed false when it is no longer there. False with why in
// *error.
bool RevokeFolderAccess(const std::wstring& folder, PSID sid, bool* removed, std::string* error);

// For each of the paths (folders or files) that a group of non-administrators can change, a line in
// words: "C:\syslog: NT AUTHORITY\Authenticated Users may add files, delete or rename it". A path
// whose access list cannot be read gives a line that says so.
std::vector<std::string> NonAdministratorChangesOf(const std::vector<std::wstring>& paths);
