/*
 * Deletes the files an output template made for days before a kept range, at most once per
 * calendar day. RunIfDue turns the time into a day number in UTC or local time, returns nothing
 * when that day already ran, and otherwise starts Walk at the template's folder. Walk goes depth
 * by depth, entering only folders and taking only files whose names match the template there, and
 * carries the date parts each match fills in down the tree. Deletions, emptied folders and
 * failures collect in one Outcome, which becomes the log sentences.
 */
#include "host/output/old_file_removal.h"

#include "host/output/output_platform.h"

#include <algorithm>
#include <cstdio>

namespace {

// The day number of a date that exists; false for one that does not (month 13, 30 February).
bool DayOf(int year, int month, int day, int64_t* days) {
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    // A month's length is the gap between its first day and the next month's first day: for
    // February 2024 that is 29, so day 30 is refused.
    const int64_t first = DaysFromCivil(year, month, 1);
    const int64_t next = month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, month + 1, 1);
    if (day > next - first) {
        return false;
    }
    *days = first + day - 1;
    return true;
}

// An empty folder gives the bare name, which resolves against the current folder.
std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == OutputTemplate::Separator()) {
        return folder + name;
    }
    return folder + OutputTemplate::Separator() + name;
}

} // namespace

std::string DayText(int64_t day) {
    // Day times 86400 is midnight UTC of that day, so it is read back in UTC; reading it in local
    // time west of UTC would give the day before.
    const CalendarDate date = CalendarDateOf(day * 86400, false);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

std::vector<std::string> OldFileRemoval::RunIfDue(int64_t nowSeconds,
                                                  const std::function<bool(const std::string&)>& isOpen) {
    const CalendarDate now = CalendarDateOf(nowSeconds, localTime_);
    const int64_t today = DaysFromCivil(now.year, now.month, now.day);
    // lastRunDay_ starts at INT64_MIN, so the first call always runs; after that, any change of
    // day triggers a run, including a clock set back.
    if (today == lastRunDay_) {
        return {};
    }
    lastRunDay_ = today;
    // With today 20000 and keepDays 7 this is 19993: day 19992 and earlier are deleted, and 19993
    // is kept.
    const int64_t firstKeptDay = today - int64_t(keepDays_);
    Outcome outcome;
    Walk(template_.Folder(), 0, 0, 0, 0, firstKeptDay, isOpen, &outcome);
    const std::string where = template_.Folder().empty() ? "the current folder" : template_.Folder();
    const std::string option = "--keep-days " + std::to_string(keepDays_) + ": ";
    std::vector<std::string> words;
    if (outcome.deleted > 0) {
        const std::string days = outcome.oldestDay == outcome.newestDay
                                     ? DayText(outcome.oldestDay)
                                     : DayText(outcome.oldestDay) + " to " + DayText(outcome.newestDay);
        words.push_back(option + "deleted " + std::to_string(outcome.deleted) +
                        (outcome.deleted == 1 ? " file" : " files") + " of " + days + " from " + where +
                        (outcome.folders > 0
                             ? " and removed " + std::to_string(outcome.folders) +
                                   (outcome.folders == 1 ? " folder" : " folders") + " left empty"
                             : std::string()) +
                        " (days before " + DayText(firstKeptDay) + ")");
    }
    if (outcome.failures > 0) {
        words.push_back(option + outcome.firstFailure +
                        (outcome.failures > 1 ? " (and " + std::to_string(outcome.failures - 1) +
                                                    " more that could not be deleted)"
                                              : std::string()));
    }
    return words;
}

bool OldFileRemoval::Walk(const std::string& path, size_t index, int year, int month, int day,
                          int64_t firstKeptDay, const std::function<bool(const std::string&)>& isOpen,
                          Outcome* outcome) {
    std::vector<FolderEntry> entries;
    std::string error;
    if (!ListFolder(path, &entries, &error)) {
        // A folder that is not there yet has nothing to delete.
        return false;
    }
    const bool files = index + 1 == template_.NameCount();
    bool deletedHere = false;
    for (const FolderEntry& entry : entries) {
        // These are copies, so one entry's match cannot leak date parts into its siblings.
        int y = year, m = month, d = day;
        if (entry.folder == files || !template_.MatchName(index, entry.name, &y, &m, &d)) {
            continue;
        }
        const std::string child = Joined(path, entry.name);
        if (!files) {
            // A folder is removed only when something in it was deleted, and it is counted only
            // when the removal succeeds.
            if (Walk(child, index + 1, y, m, d, firstKeptDay, isOpen, outcome)) {
                deletedHere = true;
                if (RemoveEmptyFolder(child)) {
                    ++outcome->folders;
                }
            }
            continue;
        }
        int64_t days = 0;
        if (!DayOf(y, m, d, &days) || days >= firstKeptDay || isOpen(child)) {
            continue;
        }
        if (!RemoveOutputFile(child, &error)) {
            // The post-increment keeps the first failure's text; later failures only add to the
            // count.
            if (outcome->failures++ == 0) {
                outcome->firstFailure = "cannot delete " + child + ": " + error;
            }
            continue;
        }
        deletedHere = true;
        ++outcome->deleted;
        outcome->oldestDay = std::min(outcome->oldestDay, days);
        outcome->newestDay = std::max(outcome->newestDay, days);
    }
    return deletedHere;
}
