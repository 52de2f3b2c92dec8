/*
 * Reads, checks and rewrites the access lists of files and folders. GrantFolderAccess reads a
 * folder's list into a SecurityInfo, asks AclGrants whether the account already holds the rights,
 * builds a new list with AclWithGrant, writes it with WriteAcl and reads it back to see whether
 * the grant stayed. RevokeFolderAccess removes only the entry AclWithGrant adds.
 * NonAdministratorChangesOf reports, for each path, which ordinary groups could replace or alter
 * it. All entries pass through ReadEntry, which maps generic rights to file rights so that masks
 * compare bit by bit.
 */
#include "host/service/folder_access_windows.h"

#include "host/cli/error_text.h"
#include "host/text/utf8_conversion.h"

#include <aclapi.h>

#include <algorithm>

namespace {

// What lets a group put its own code in the program's place: in a folder, add files, delete its
// files, delete or rename the folder itself, change its permissions or owner; in a file, write it,
// delete or rename it, change its permissions or owner.
constexpr DWORD kFolderChangeRights = FILE_ADD_FILE | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;
// FILE_ADD_FILE and FILE_WRITE_DATA are the same bit, so ChangeRightsText's FILE_WRITE_DATA row
// names both the folder and the file meaning.
constexpr DWORD kFileChangeRights = FILE_WRITE_DATA | DELETE | WRITE_DAC | WRITE_OWNER;

// MapGenericMask replaces GENERIC_READ, WRITE, EXECUTE and ALL with their file rights and clears
// them; an entry granting GENERIC_WRITE then shows FILE_WRITE_DATA and compares equal to one that
// names it directly.
DWORD FileRights(ACCESS_MASK mask) {
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    MapGenericMask(&mask, &mapping);
    return mask;
}

// One allow or deny entry of a list; other kinds are not read.
struct Entry {
    const ACE_HEADER* header;
    bool allow;
    // Already mapped through FileRights.
    DWORD rights;
    // Points into the list's own memory, so it is valid only while that list is.
    PSID sid;
    // The entry applies to the object that holds the list (not only to what inherits from it).
    bool appliesHere() const { return (header->AceFlags & INHERIT_ONLY_ACE) == 0; }
    bool inherited() const { return (header->AceFlags & INHERITED_ACE) != 0; }
};

// Zero for a null list or a failed query, so every loop over a null list does nothing.
DWORD EntryCount(const ACL* acl) {
    ACL_SIZE_INFORMATION size = {};
    if (acl == nullptr || !GetAclInformation(const_cast<ACL*>(acl), &size, sizeof size, AclSizeInformation)) {
        return 0;
    }
    return size.AceCount;
}

// Null when GetAce fails; callers skip such an index.
const ACE_HEADER* RawEntry(const ACL* acl, DWORD index) {
    void* ace = nullptr;
    return GetAce(const_cast<ACL*>(acl), index, &ace) ? static_cast<const ACE_HEADER*>(ace) : nullptr;
}

// Only the two basic entry types are read; object or callback entries return false and are skipped
// by every caller.
bool ReadEntry(const ACL* acl, DWORD index, Entry* entry) {
    const ACE_HEADER* header = RawEntry(acl, index);
    if (header == nullptr) {
        return false;
    }
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
        const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
        *entry = {header, true, FileRights(ace->Mask), PSID(&ace->SidStart)};
        return true;
    }
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
        const auto* ace = reinterpret_cast<const ACCESS_DENIED_ACE*>(header);
        *entry = {header, false, FileRights(ace->Mask), PSID(&ace->SidStart)};
        return true;
    }
    return false;
}

// Whether this entry is the very one AclWithGrant adds.
bool IsOurGrant(const Entry& entry, PSID sid, DWORD rights, BYTE inheritance) {
    // The flags must equal `inheritance` exactly, which also excludes INHERITED_ACE; the mask is
    // compared after mapping, so a grant written as generic rights still matches.
    return entry.allow && !entry.inherited() && entry.header->AceFlags == inheritance &&
           entry.rights == FileRights(rights) && EqualSid(entry.sid, sid);
}

// Whether an entry's flags pass it on at least as far as `inheritance` asks.
bool InheritsAsFar(BYTE flags, BYTE inheritance) {
    // With inheritance OBJECT_INHERIT_ACE|CONTAINER_INHERIT_ACE, an entry with only
    // CONTAINER_INHERIT_ACE fails. When `inheritance` does not ask to stop at children, an entry
    // that stops there does not count.
    const BYTE kinds = inheritance & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    return (flags & kinds) == kinds &&
           ((inheritance & NO_PROPAGATE_INHERIT_ACE) != 0 || (flags & NO_PROPAGATE_INHERIT_ACE) == 0);
}

BYTE Revision(const ACL* acl) {
    // A list of a higher revision keeps it, so that its entries can still be copied into the new
    // one.
    return acl != nullptr && acl->AclRevision > ACL_REVISION ? acl->AclRevision : BYTE(ACL_REVISION);
}

std::vector<BYTE> NewAcl(size_t size, BYTE revision) {
    // InitializeAcl needs a size that is a multiple of four; 45 bytes becomes 48.
    std::vector<BYTE> bytes((size + 3) & ~size_t(3));
    InitializeAcl(reinterpret_cast<ACL*>(bytes.data()), DWORD(bytes.size()), revision);
    return bytes;
}

void AppendEntry(std::vector<BYTE>* acl, const ACE_HEADER* header) {
    ACL* list = reinterpret_cast<ACL*>(acl->data());
    // Adding at index EntryCount appends, so entries keep their order.
    AddAce(list, list->AclRevision, EntryCount(list), const_cast<ACE_HEADER*>(header), header->AceSize);
}

// A file's or folder's access list, read from the file system; freed with it.
class SecurityInfo {
public:
    SecurityInfo() = default;
    // dacl_ points into this descriptor, so dacl() is valid only while this object lives.
    ~SecurityInfo() {
        if (descriptor_ != nullptr) {
            LocalFree(descriptor_);
        }
    }
    SecurityInfo(const SecurityInfo&) = delete;
    SecurityInfo& operator=(const SecurityInfo&) = delete;

    bool Read(const std::wstring& path, std::string* error) {
        const DWORD status = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                                   nullptr, nullptr, &dacl_, nullptr, &descriptor_);
        if (status != ERROR_SUCCESS) {
            *error = "cannot read the access list of " + Utf8FromUtf16(path) + ": " + SystemErrorText(status);
            return false;
        }
        return true;
    }
    // May be null: a null list grants everyone everything, which AclGrants and
    // NonAdministratorChanges both treat that way.
    const ACL* dacl() const { return dacl_; }
    // False also when the control cannot be read, so such a list is written back as inheriting.
    bool isProtected() const {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        return GetSecurityDescriptorControl(descriptor_, &control, &revision) &&
               (control & SE_DACL_PROTECTED) != 0;
    }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    PACL dacl_ = nullptr;
};

// Writes a new list in place of the one read, keeping whether it inherits from the parent: the
// system then passes the folder's inheritable entries on to its files.
bool WriteAcl(const std::wstring& path, const SecurityInfo& old, std::vector<BYTE>* acl, std::string* error) {
    // UNPROTECTED makes the system merge the parent's inheritable entries in again; PROTECTED
    // keeps them out.
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        (old.isProtected() ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    // SetNamedSecurityInfoW takes a writable name, hence the copy.
    std::wstring name = path;
    const DWORD status = SetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, what, nullptr, nullptr,
                                               reinterpret_cast<ACL*>(acl->data()), nullptr);
    if (status != ERROR_SUCCESS) {
        *error = "cannot change the access list of " + Utf8FromUtf16(path) + ": " + SystemErrorText(status);
        return false;
    }
    return true;
}

} // namespace

// Only entries for this exact SID count, not groups it belongs to. Deny entries add up wherever
// they stand; the grant needs one allow entry that covers every right and inherits as far. For
// example, an allow of the rights with a separate deny of DELETE fails when DELETE is among the
// rights.
bool AclGrants(const ACL* acl, PSID sid, DWORD rights, BYTE inheritance) {
    if (acl == nullptr) {
        return true;
    }
    rights = FileRights(rights);
    DWORD denied = 0;
    bool granted = false;
    Entry entry;
    for (DWORD i = 0; i < EntryCount(acl); ++i) {
        if (!ReadEntry(acl, i, &entry) || !entry.appliesHere() || !EqualSid(entry.sid, sid)) {
            continue;
        }
        if (!entry.allow) {
            denied |= entry.rights;
        } else if (InheritsAsFar(entry.header->AceFlags, inheritance) && (entry.rights & rights) == rights) {
            granted = true;
        }
    }
    return granted && (denied & rights) == 0;
}

std::vector<BYTE> AclWithGrant(const ACL* acl, PSID sid, DWORD rights, BYTE inheritance) {
    // ACCESS_ALLOWED_ACE ends in a DWORD where the SID begins, so that DWORD is taken off and the
    // SID's full length added.
    const size_t entrySize = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    const BYTE revision = Revision(acl);
    // Room for every old entry plus the new one.
    std::vector<BYTE> result = NewAcl((acl != nullptr ? acl->AclSize : sizeof(ACL)) + entrySize, revision);
    ACL* list = reinterpret_cast<ACL*>(result.data());
    bool added = false;
    for (DWORD i = 0; i < EntryCount(acl); ++i) {
        const ACE_HEADER* header = RawEntry(acl, i);
        if (header == nullptr) {
            continue;
        }
        // The grant goes before the first inherited entry, after the explicit ones, keeping
        // explicit entries ahead of inherited ones.
        if (!added && (header->AceFlags & INHERITED_ACE) != 0) {
            AddAccessAllowedAceEx(list, revision, inheritance, rights, sid);
            added = true;
        }
        AppendEntry(&result, header);
    }
    // With no inherited entries, or a null list, the grant goes last.
    if (!added) {
        AddAccessAllowedAceEx(list, revision, inheritance, rights, sid);
    }
    return result;
}

// Removes only the first entry IsOurGrant matches; false when there is none, including for a null
// list, where EntryCount is zero and `acl` is never read.
bool AclWithoutGrant(const ACL* acl, PSID sid, DWORD rights, std::vector<BYTE>* result, BYTE inheritance) {
    const DWORD count = EntryCount(acl);
    DWORD found = count;
    Entry entry;
    for (DWORD i = 0; i < count && found == count; ++i) {
        if (ReadEntry(acl, i, &entry) && IsOurGrant(entry, sid, rights, inheritance)) {
            found = i;
        }
    }
    if (found == count) {
        return false;
    }
    // The old size less the removed entry, which is exactly what the remaining entries need.
    std::vector<BYTE> without = NewAcl(acl->AclSize - RawEntry(acl, found)->AceSize, Revision(acl));
    for (DWORD i = 0; i < count; ++i) {
        const ACE_HEADER* header = RawEntry(acl, i);
        if (i != found && header != nullptr) {
            AppendEntry(&without, header);
        }
    }
    *result = std::move(without);
    return true;
}

// True for the listed well-known groups, or a domain's users or guests group.
bool IsNonAdministratorGroup(PSID sid) {
    static const WELL_KNOWN_SID_TYPE groups[] = {
        WinWorldSid,
        WinLocalSid,
        WinAnonymousSid,
        WinAuthenticatedUserSid,
        WinBuiltinUsersSid,
        WinBuiltinGuestsSid,
        WinInteractiveSid,
        WinNetworkSid,
        WinBatchSid,
        WinServiceSid,
        WinRemoteLogonIdSid,
        WinBuiltinPowerUsersSid,
        WinBuiltinRemoteDesktopUsersSid,
        WinLocalAccountSid,
    };
    for (const WELL_KNOWN_SID_TYPE group : groups) {
        const SidBytes known = WellKnownSid(group);
        if (!known.empty() && EqualSid(sid, PSID(known.data()))) {
            return true;
        }
    }
    // A domain's users or guests: S-1-5-21-A-B-C-513 or -514.
    const SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
    // A domain SID has five sub-authorities: the first is SECURITY_NT_NON_UNIQUE, the next three
    // name the domain and the fifth is the group's RID.
    if (authority == nullptr || !std::equal(authority->Value, authority->Value + 6, nt.Value) ||
        *GetSidSubAuthorityCount(sid) != 5 || *GetSidSubAuthority(sid, 0) != SECURITY_NT_NON_UNIQUE) {
        return false;
    }
    const DWORD rid = *GetSidSubAuthority(sid, 4);
    return rid == DOMAIN_GROUP_RID_USERS || rid == DOMAIN_GROUP_RID_GUESTS;
}

// A null list is reported as everyone holding every change right.
std::vector<GroupRights> NonAdministratorChanges(const ACL* acl, bool folder) {
    const DWORD changeRights = folder ? kFolderChangeRights : kFileChangeRights;
    std::vector<GroupRights> groups;
    if (acl == nullptr) {
        groups.push_back({WellKnownSid(WinWorldSid), changeRights});
        return groups;
    }
    // Per group: what its deny entries took away so far (they come first in the system's order).
    std::vector<GroupRights> denied;
    const auto find = [](std::vector<GroupRights>& list, PSID sid) -> GroupRights* {
        for (GroupRights& item : list) {
            if (EqualSid(PSID(item.group.data()), sid)) {
                return &item;
            }
        }
        const BYTE* bytes = static_cast<const BYTE*>(sid);
        list.push_back({SidBytes(bytes, bytes + GetLengthSid(sid)), 0});
        return &list.back();
    };
    Entry entry;
    for (DWORD i = 0; i < EntryCount(acl); ++i) {
        if (!ReadEntry(acl, i, &entry) || !entry.appliesHere() || !IsNonAdministratorGroup(entry.sid)) {
            continue;
        }
        GroupRights* deniedSoFar = find(denied, entry.sid);
        if (!entry.allow) {
            deniedSoFar->rights |= entry.rights;
            continue;
        }
        // For example, after a deny of DELETE, an allow of DELETE|WRITE_DAC records only
        // WRITE_DAC.
        const DWORD rights = entry.rights & changeRights & ~deniedSoFar->rights;
        if (rights != 0) {
            find(groups, entry.sid)->rights |= rights;
        }
    }
    groups.erase(
        std::remove_if(groups.begin(), groups.end(), [](const GroupRights& g) { return g.rights == 0; }),
        groups.end());
    return groups;
}

// Joins the phrases for each set right with ", ": for a folder, FILE_WRITE_DATA|WRITE_DAC gives
// "add files, change its permissions". A file has no phrase for FILE_DELETE_CHILD, so that bit is
// not named.
std::string ChangeRightsText(DWORD rights, bool folder) {
    const struct {
        DWORD right;
        const char* folderWords;
        const char* fileWords;
    } words[] = {
        {FILE_WRITE_DATA, "add files", "write it"},
        {FILE_DELETE_CHILD, "delete its files", nullptr},
        {DELETE, "delete or rename it", "delete or rename it"},
        {WRITE_DAC, "change its permissions", "change its permissions"},
        {WRITE_OWNER, "take its ownership", "take its ownership"},
    };
    std::string text;
    for (const auto& word : words) {
        const char* said = folder ? word.folderWords : word.fileWords;
        if ((rights & word.right) != 0 && said != nullptr) {
            text += text.empty() ? "" : ", ";
            text += said;
        }
    }
    return text;
}

bool GrantFolderAccess(const std::wstring& folder, PSID sid, GrantOutcome* outcome, std::string* error,
                       bool wholeTree) {
    // wholeTree picks the template folder's rights and inheritance; otherwise the output folder's.
    const DWORD rights = wholeTree ? kTemplateFolderRights : kOutputFolderRights;
    const BYTE inheritance = wholeTree ? kTemplateFolderInheritance : kOutputFolderInheritance;
    SecurityInfo old;
    if (!old.Read(folder, error)) {
        return false;
    }
    if (AclGrants(old.dacl(), sid, rights, inheritance)) {
        *outcome = GrantOutcome::AlreadyThere;
        return true;
    }
    std::vector<BYTE> acl = AclWithGrant(old.dacl(), sid, rights, inheritance);
    if (!WriteAcl(folder, old, &acl, error)) {
        return false;
    }
    // Read again because WriteAcl may succeed while the list the system keeps does not grant the
    // rights; that case is NotKept.
    SecurityInfo now;
    if (!now.Read(folder, error)) {
        return false;
    }
    *outcome = AclGrants(now.dacl(), sid, rights, inheritance) ? GrantOutcome::Added : GrantOutcome::NotKept;
    return true;
}

// Tries the output folder's grant first, then the template folder's; the list is written only when
// one was found, and finding none is not an error.
bool RevokeFolderAccess(const std::wstring& folder, PSID sid, bool* removed, std::string* error) {
    SecurityInfo old;
    if (!old.Read(folder, error)) {
        return false;
    }
    std::vector<BYTE> acl;
    *removed = AclWithoutGrant(old.dacl(), sid, kOutputFolderRights, &acl) ||
               AclWithoutGrant(old.dacl(), sid, kTemplateFolderRights, &acl, kTemplateFolderInheritance);
    return !*removed || WriteAcl(folder, old, &acl, error);
}

// Paths whose attributes cannot be read are skipped; a list that cannot be read gives its error
// text as the line. Each other path gives at most one line, "path: group may rights; group may
// rights", and none when no group may change it.
std::vector<std::string> NonAdministratorChangesOf(const std::vector<std::wstring>& paths) {
    std::vector<std::string> lines;
    for (const std::wstring& path : paths) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        SecurityInfo info;
        std::string error;
        if (!info.Read(path, &error)) {
            lines.push_back(error);
            continue;
        }
        std::string line;
        for (const GroupRights& group : NonAdministratorChanges(info.dacl(), folder)) {
            line += line.empty() ? Utf8FromUtf16(path) + ": " : "; ";
            line += SidName(PSID(const_cast<BYTE*>(group.group.data()))) + " may " +
                    ChangeRightsText(group.rights, folder);
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}
