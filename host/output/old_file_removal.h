// --keep-days N: the files that the output template made for days more than N days before today are
// deleted, at start and then once a day (when the day changes). Only names the template could have
// made are touched: a walk from the template's folder that goes into a folder or takes a file only
// when its name matches the template's name at that depth (literal text as written, each placeholder
// as a value it can take, the date parts agreeing with each other). Folders that the deletions leave
// empty are removed when the template made them. Links are never followed.
#pragma once

#include "host/output/output_template.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class OldFileRemoval {
public:
    // `output` must name days (OutputTemplate::NamesDays).
    OldFileRemoval(const OutputTemplate& output, bool localTime, unsigned keepDays)
        : template_(output), localTime_(localTime), keepDays_(keepDays) {}

    // Deletes when the day of `nowSeconds` (seconds since 1970 UTC; the day in UTC or local time as
    // the template's) is not the day of the last run, and at the first call. Files for which
    // `isOpen` answers true are left. What was deleted and what could not be, in words, for the log.
    std::vector<std::string> RunIfDue(int64_t nowSeconds,
                                      const std::function<bool(const std::string&)>& isOpen);

private:
    struct Outcome {
        uint64_t deleted = 0;
        uint64_t folders = 0;
        int64_t oldestDay = INT64_MAX;
        int64_t newestDay = INT64_MIN;
        uint64_t failures = 0;
        std::string firstFailure;
    };
    // Walks the folder `path` whose names are at depth `index`; true when something in it was deleted.
    bool Walk(const std::string& path, size_t index, int year, int month, int day, int64_t firstKeptDay,
              const std::function<bool(const std::string&)>& isOpen, Outcome* outcome);

    const OutputTemplate& template_;
    const bool localTime_;
    const unsigned keepDays_;
    int64_t lastRunDay_ = INT64_MIN;
};

// "2026-12-13" for a count of days since 1970-01-01.
std::string DayText(int64_t day);
