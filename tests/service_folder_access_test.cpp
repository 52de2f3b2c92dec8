// The access lists that service install and uninstall change, and the check of who may change the
// program's files: lists in memory, written and read in the system's own text form (SDDL), through the
// system's functions; then a folder of the file system.
#include "host/service/folder_access_windows.h"

#include "host/text/utf8_conversion.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <string>
#include <vector>

namespace {

// An access list in bytes of its own; null for the system's "no access list".
struct Acl {
    std::vector<BYTE> bytes;
    bool null = false;
    const ACL* get() const { return null ? nullptr : reinterpret_cast<const ACL*>(bytes.data()); }
};

// "D:(A;OICI;FA;;;SY)..." as a list; "D:NO_ACCESS_CONTROL" as no list (made here: Wine's reader gives
// an empty list for it).
Acl AclFrom(const std::string& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    Acl acl;
    if (sddl == "D:NO_ACCESS_CONTROL") {
        acl.null = true;
        return acl;
    }
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Utf16FromUtf8(sddl).c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        ADD_FAILURE() << "not SDDL: " << sddl;
        return acl;
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    if (dacl == nullptr) {
        acl.null = true;
    } else {
        const BYTE* start = reinterpret_cast<const BYTE*>(dacl);
        acl.bytes.assign(start, start + dacl->AclSize);
    }
    LocalFree(descriptor);
    return acl;
}

std::string SddlOf(const ACL* acl) {
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, const_cast<ACL*>(acl), FALSE);
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(&descriptor, SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return "(cannot convert)";
    }
    const std::string result = Utf8FromUtf16(text);
    LocalFree(text);
    return result;
}

std::string SddlOf(const std::vector<BYTE>& acl) {
    return SddlOf(reinterpret_cast<const ACL*>(acl.data()));
}

// A service's account as the system makes its SID (S-1-5-80-...).
const char kAccount[] = "S-1-5-80-1-2-3-4-5";
// The entry install adds for it, in SDDL.
const std::string kGrant = "(A;OINP;0x12019f;;;S-1-5-80-1-2-3-4-5)";

SidBytes Sid(const char* text) {
    SidBytes sid;
    EXPECT_TRUE(SidFromText(text, &sid)) << text;
    return sid;
}

TEST(ServiceFolderAccess, GrantComesAfterTheExplicitEntries) {
    const SidBytes account = Sid(kAccount);
    struct Case {
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"D:", "D:" + kGrant},
        {"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" + kGrant},
        // Deny entries stay first; inherited ones stay after every explicit one.
        {"D:(D;;WD;;;WD)(A;OICI;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)",
         "D:(D;;WD;;;WD)(A;OICI;FA;;;SY)" + kGrant + "(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)"},
        {"D:(A;OICIID;FA;;;SY)", "D:" + kGrant + "(A;OICIID;FA;;;SY)"},
    };
    for (const Case& c : cases) {
        const Acl acl = AclFrom(c.before);
        const std::vector<BYTE> granted = AclWithGrant(acl.get(), PSID(account.data()), kOutputFolderRights);
        EXPECT_EQ(SddlOf(granted), c.after) << c.before;
        EXPECT_TRUE(AclGrants(reinterpret_cast<const ACL*>(granted.data()), PSID(account.data()),
                              kOutputFolderRights))
            << c.before;
        // Taking it back gives the list as it was.
        std::vector<BYTE> without;
        ASSERT_TRUE(AclWithoutGrant(reinterpret_cast<const ACL*>(granted.data()), PSID(account.data()),
                                    kOutputFolderRights, &without))
            << c.before;
        EXPECT_EQ(SddlOf(without), c.before);
    }
}

// A template's folder: the entry reaches every folder and file below it and lets delete; it gives
// what the plain entry gives, not the other way round, and each is taken back by its own kind.
TEST(ServiceFolderAccess, TemplateFolderEntryReachesEverythingBelow) {
    const SidBytes account = Sid(kAccount);
    const Acl acl = AclFrom("D:(A;OICI;FA;;;SY)");
    const std::vector<BYTE> tree =
        AclWithGrant(acl.get(), PSID(account.data()), kTemplateFolderRights, kTemplateFolderInheritance);
    const ACL* treeAcl = reinterpret_cast<const ACL*>(tree.data());
    const std::string sddl = SddlOf(tree);
    EXPECT_NE(sddl.find(";OICI;"), std::string::npos) << sddl;
    EXPECT_EQ(sddl.find(";OINP;"), std::string::npos) << sddl;
    EXPECT_TRUE(AclGrants(treeAcl, PSID(account.data()), kTemplateFolderRights, kTemplateFolderInheritance));
    EXPECT_TRUE(AclGrants(treeAcl, PSID(account.data()), kOutputFolderRights));
    const std::vector<BYTE> plain = AclWithGrant(acl.get(), PSID(account.data()), kOutputFolderRights);
    EXPECT_FALSE(AclGrants(reinterpret_cast<const ACL*>(plain.data()), PSID(account.data()),
                           kTemplateFolderRights, kTemplateFolderInheritance));
    std::vector<BYTE> without;
    EXPECT_FALSE(AclWithoutGrant(treeAcl, PSID(account.data()), kOutputFolderRights, &without));
    ASSERT_TRUE(AclWithoutGrant(treeAcl, PSID(account.data()), kTemplateFolderRights, &without,
                                kTemplateFolderInheritance));
    EXPECT_EQ(SddlOf(without), "D:(A;OICI;FA;;;SY)");
}

TEST(ServiceFolderAccess, WhatAlreadyGrantsIt) {
    const SidBytes account = Sid(kAccount);
    struct Case {
        std::string acl;
        bool grants;
    };
    const Case cases[] = {
        {"D:NO_ACCESS_CONTROL", true},
        {"D:" + kGrant, true},
        {"D:(A;OICI;FA;;;S-1-5-80-1-2-3-4-5)", true},
        {"D:(A;OICIID;FA;;;S-1-5-80-1-2-3-4-5)", true},
        {"D:(A;OI;GA;;;S-1-5-80-1-2-3-4-5)", true},
        {"D:(A;OICI;GRGW;;;S-1-5-80-1-2-3-4-5)", true},
        {"D:", false},
        // Not on the files made in the folder, not on the folder itself, less than read and write.
        {"D:(A;CI;FA;;;S-1-5-80-1-2-3-4-5)", false},
        {"D:(A;OICIIO;FA;;;S-1-5-80-1-2-3-4-5)", false},
        {"D:(A;OICI;FR;;;S-1-5-80-1-2-3-4-5)", false},
        {"D:(A;OICI;0x120196;;;S-1-5-80-1-2-3-4-5)", false},
        // A deny entry for the account takes a right away.
        {"D:(D;;0x4;;;S-1-5-80-1-2-3-4-5)(A;OICI;FA;;;S-1-5-80-1-2-3-4-5)", false},
        // Another account's entry, even a group the account may be in.
        {"D:(A;OICI;FA;;;S-1-5-80-1-2-3-4-6)", false},
        {"D:(A;OICI;FA;;;BU)", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AclGrants(AclFrom(c.acl).get(), PSID(account.data()), kOutputFolderRights), c.grants)
            << c.acl;
    }
}

TEST(ServiceFolderAccess, TakingBackRemovesOnlyTheEntryInstallAdded) {
    const SidBytes account = Sid(kAccount);
    struct Case {
        std::string before;
        std::string after; // empty: nothing to remove
    };
    const Case cases[] = {
        {"D:(A;OICI;FA;;;SY)" + kGrant + "(A;OICIID;FA;;;BA)", "D:(A;OICI;FA;;;SY)(A;OICIID;FA;;;BA)"},
        // Only the first of two.
        {"D:" + kGrant + kGrant, "D:" + kGrant},
        // Entries for the account that install did not add, as it would have.
        {"D:(A;OICI;FA;;;S-1-5-80-1-2-3-4-5)", ""},
        {"D:(A;OINP;FR;;;S-1-5-80-1-2-3-4-5)", ""},
        {"D:(A;OINPID;0x12019f;;;S-1-5-80-1-2-3-4-5)", ""},
        {"D:(A;OINP;0x12019f;;;S-1-5-80-1-2-3-4-6)", ""},
        {"D:(D;OINP;0x12019f;;;S-1-5-80-1-2-3-4-5)", ""},
        {"D:", ""},
    };
    for (const Case& c : cases) {
        const Acl acl = AclFrom(c.before);
        std::vector<BYTE> without = {1, 2, 3};
        const bool removed = AclWithoutGrant(acl.get(), PSID(account.data()), kOutputFolderRights, &without);
        EXPECT_EQ(removed, !c.after.empty()) << c.before;
        if (removed) {
            EXPECT_EQ(SddlOf(without), c.after);
        } else {
            EXPECT_EQ(without, (std::vector<BYTE>{1, 2, 3})) << "changed though nothing was removed";
        }
    }
}

// "NAME may RIGHTS" for each group, by SID text, for comparing.
std::string Changes(const std::string& sddl, bool folder) {
    std::string said;
    for (const GroupRights& group : NonAdministratorChanges(AclFrom(sddl).get(), folder)) {
        said += (said.empty() ? "" : "; ") + SidText(PSID(const_cast<BYTE*>(group.group.data()))) + " may " +
                ChangeRightsText(group.rights, folder);
    }
    return said;
}

TEST(ServiceFolderAccess, NonAdministratorsWhoMayChangeAFolder) {
    struct Case {
        std::string acl;
        std::string said;
    };
    const Case cases[] = {
        // What the system gives Program Files, and a folder made by an administrator there.
        {"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICIIO;GA;;;CO)", ""},
        // A folder made under C:\ inherits Modify for Authenticated Users.
        {"D:(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)"
         "(A;OICIIOID;SDGXGWGR;;;AU)",
         "S-1-5-11 may add files, delete or rename it"},
        {"D:(A;;FA;;;WD)", "S-1-1-0 may add files, delete its files, delete or rename it, change its "
                           "permissions, take its ownership"},
        {"D:NO_ACCESS_CONTROL", "S-1-1-0 may add files, delete its files, delete or rename it, change its "
                                "permissions, take its ownership"},
        {"D:(A;;0x2;;;BU)(A;;WD;;;IU)", "S-1-5-32-545 may add files; S-1-5-4 may change its permissions"},
        {"D:(A;;0x40;;;BG)(A;;WO;;;AN)", "S-1-5-32-546 may delete its files; S-1-5-7 may take its ownership"},
        // Generic rights mean their file rights.
        {"D:(A;;GW;;;S-1-5-21-1-2-3-513)", "S-1-5-21-1-2-3-513 may add files"},
        // Only on what is made in the folder: not the folder.
        {"D:(A;OICIIO;GA;;;AU)", ""},
        // Reading, adding sub-folders: not a way to put code in the program's place.
        {"D:(A;;0x1200ad;;;BU)", ""},
        // A deny entry before takes rights away.
        {"D:(D;;0x10002;;;AU)(A;;0x1301bf;;;AU)", ""},
        // Administrators, one user, the domain's administrators, the creator: not groups of every user.
        {"D:(A;;FA;;;BA)(A;;FA;;;S-1-5-21-1-2-3-1001)(A;;FA;;;S-1-5-21-1-2-3-512)(A;;FA;;;CO)", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Changes(c.acl, true), c.said) << c.acl;
    }
}

TEST(ServiceFolderAccess, NonAdministratorsWhoMayChangeAFile) {
    struct Case {
        std::string acl;
        std::string said;
    };
    const Case cases[] = {
        {"D:(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)", ""},
        {"D:(A;ID;0x1301bf;;;AU)", "S-1-5-11 may write it, delete or rename it"},
        {"D:(A;;0x4;;;BU)", ""},
        {"D:(A;;GA;;;WD)",
         "S-1-1-0 may write it, delete or rename it, change its permissions, take its ownership"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Changes(c.acl, false), c.said) << c.acl;
    }
}

// A folder of the file system: the entry is added and read back, or the file system does not keep it
// (Wine keeps no access lists on files); when added, taking it back leaves the list as it was.
TEST(ServiceFolderAccess, OnAFolder) {
    const std::wstring folder = Utf16FromUtf8(
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".folder");
    RemoveDirectoryW(folder.c_str());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const SidBytes localService = WellKnownSid(WinLocalServiceSid);
    ASSERT_FALSE(localService.empty());
    GrantOutcome outcome = GrantOutcome::AlreadyThere;
    std::string error;
    ASSERT_TRUE(GrantFolderAccess(folder, PSID(localService.data()), &outcome, &error)) << error;
    EXPECT_NE(outcome, GrantOutcome::AlreadyThere);
    bool removed = false;
    ASSERT_TRUE(RevokeFolderAccess(folder, PSID(localService.data()), &removed, &error)) << error;
    EXPECT_EQ(removed, outcome == GrantOutcome::Added);
    // Nothing of it is left, and a second take-back finds nothing.
    ASSERT_TRUE(RevokeFolderAccess(folder, PSID(localService.data()), &removed, &error)) << error;
    EXPECT_FALSE(removed);
    EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));

    EXPECT_FALSE(GrantFolderAccess(folder, PSID(localService.data()), &outcome, &error));
    EXPECT_NE(error.find("cannot read the access list of " + Utf8FromUtf16(folder)), std::string::npos)
        << error;
}

} // namespace
