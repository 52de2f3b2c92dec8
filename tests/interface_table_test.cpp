// TableQueryInterface over a test table with catch-all and routine rows.
#include "decoder/interface_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Test ids that differ only in Data1 and the last byte, each naming one role in the tables below.
inline constexpr IID IID_First = {0xA0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
inline constexpr IID IID_Second = {0xA0000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
inline constexpr IID IID_Refused = {0xA0000003, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
inline constexpr IID IID_Passed = {0xA0000004, 0, 0, {0, 0, 0, 0, 0, 0, 0, 4}};
inline constexpr IID IID_CatchAll = {0xA0000005, 0, 0, {0, 0, 0, 0, 0, 0, 0, 5}};
inline constexpr IID IID_Unknown = {0xA0000006, 0, 0, {0, 0, 0, 0, 0, 0, 0, 6}};

// Two interface pointers over one count; the object's primary pointer is the first.
struct TwoFaces {
    // Both faces share the owner's count, so a test can tell which face was returned and that
    // exactly one reference was taken; QueryInterface answers E_NOTIMPL, so only the table walk
    // can answer.
    struct Face : IUnknown {
        TwoFaces* owner;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++owner->count; }
        ULONG STDMETHODCALLTYPE Release() override { return --owner->count; }
    };
    Face first;
    Face second;
    ULONG count = 0;
    TwoFaces() {
        first.owner = this;
        second.owner = this;
    }
};

// Data word of each routine call, in call order, showing which rows the walk reached.
std::vector<DWORD_PTR> routineCalls;

constexpr DWORD_PTR AnswerSecond = 0x1234;

// Answers with the second face when the data word says so, otherwise returns the data word as status.
HRESULT Routine(void* primary, REFIID, void** object, DWORD_PTR data) {
    routineCalls.push_back(data);
    auto* faces = static_cast<TwoFaces*>(primary);
    if (data == AnswerSecond) {
        // The routine takes the reference itself, so faces.count is 1 whichever kind of row
        // answered.
        faces->second.AddRef();
        *object = &faces->second;
        return S_OK;
    }
    *object = reinterpret_cast<void*>(0xBAD); // must not leak out of a failed row
    // Any other data word becomes the status: negative ones fail, while S_FALSE is positive.
    return HRESULT(DWORD(data));
}

// Byte distance from the object's start to the second face, measured on a temporary instance; an
// offset row with it yields &faces.second from the primary pointer.
const DWORD_PTR SecondOffset = [] {
    TwoFaces faces;
    return DWORD_PTR(reinterpret_cast<BYTE*>(&faces.second) - reinterpret_cast<BYTE*>(&faces));
}();
constexpr HRESULT Refusal = HRESULT(0x80070005);

// Rows are tried top to bottom and the first answer wins; a null id makes a catch-all row that is
// tried for every id reaching it, and InterfaceKindEnd closes the table.
const InterfaceEntry table[] = {
    {&IID_First, 0, InterfaceKindOffset},
    {&IID_Refused, DWORD_PTR(DWORD(Refusal)), Routine}, // an id row that fails ends the walk
    {&IID_Passed, DWORD_PTR(S_FALSE), Routine},         // a positive status passes on
    {nullptr, DWORD_PTR(DWORD(E_FAIL)), Routine},       // a failing catch-all passes on
    {&IID_Passed, SecondOffset, InterfaceKindOffset},
    {&IID_Second, SecondOffset, InterfaceKindOffset},
    {nullptr, AnswerSecond, Routine},        // a catch-all that answers everything left
    {&IID_CatchAll, 0, InterfaceKindOffset}, // never reached
    {nullptr, 0, InterfaceKindEnd},
};

const InterfaceEntry tableWithoutAnswer[] = {
    {&IID_Second, SecondOffset, InterfaceKindOffset},
    {nullptr, DWORD_PTR(DWORD(E_FAIL)), Routine},
    {nullptr, 0, InterfaceKindEnd},
};

// Each case lists the routine data words in call order; e.g. IID_Passed runs the S_FALSE row, then
// the failing catch-all, and then its offset row answers with the second face.
TEST(TableQueryInterface, WalksRowsInOrder) {
    struct Case {
        const IID* iid;
        HRESULT status;
        bool second; // which face answers
        std::vector<DWORD_PTR> routines;
    };
    const Case cases[] = {
        {&IID_IUnknown, S_OK, false, {}},
        {&IID_First, S_OK, false, {}},
        {&IID_Refused, Refusal, false, {DWORD_PTR(DWORD(Refusal))}},
        {&IID_Passed, S_OK, true, {DWORD_PTR(S_FALSE), DWORD_PTR(DWORD(E_FAIL))}},
        {&IID_Second, S_OK, true, {DWORD_PTR(DWORD(E_FAIL))}},
        {&IID_CatchAll, S_OK, true, {DWORD_PTR(DWORD(E_FAIL)), AnswerSecond}},
        {&IID_Unknown, S_OK, true, {DWORD_PTR(DWORD(E_FAIL)), AnswerSecond}},
    };
    for (const Case& c : cases) {
        TwoFaces faces;
        routineCalls.clear();
        // found starts non-null so that a failed walk is seen to clear it.
        void* found = reinterpret_cast<void*>(1);
        EXPECT_EQ(TableQueryInterface(&faces, table, *c.iid, &found), c.status) << c.iid->Data1;
        EXPECT_EQ(routineCalls, c.routines) << c.iid->Data1;
        if (c.status == S_OK) {
            EXPECT_EQ(found, c.second ? static_cast<void*>(&faces.second) : static_cast<void*>(&faces.first));
            // Exactly one reference is taken on success and none on failure.
            EXPECT_EQ(faces.count, 1u);
        } else {
            EXPECT_EQ(found, nullptr);
            EXPECT_EQ(faces.count, 0u);
        }
    }
}

// IID_IUnknown is answered by the first row even when that row is for the second face, and no
// routine runs.
TEST(TableQueryInterface, UnknownTakesTheFirstRowWithoutLookingAtIt) {
    TwoFaces faces;
    routineCalls.clear();
    void* found = nullptr;
    EXPECT_EQ(TableQueryInterface(&faces, tableWithoutAnswer, IID_IUnknown, &found), S_OK);
    EXPECT_EQ(found, &faces.second);
    EXPECT_TRUE(routineCalls.empty());
}

TEST(TableQueryInterface, NoAnswer) {
    TwoFaces faces;
    void* found = reinterpret_cast<void*>(1);
    EXPECT_EQ(TableQueryInterface(&faces, tableWithoutAnswer, IID_Unknown, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    // A null out pointer gives E_POINTER, and no reference is taken in either call.
    EXPECT_EQ(TableQueryInterface(&faces, tableWithoutAnswer, IID_Second, nullptr), E_POINTER);
    EXPECT_EQ(faces.count, 0u);
}

} // namespace
