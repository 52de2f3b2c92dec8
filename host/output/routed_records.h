// Which file of a templated output each record of a block goes to, worked out on the decoding thread
// as the records are made, and handed to the writer with the block: the block's records in runs, each
// run a stretch of records bound for one file.
#pragma once

#include "host/output/output_template.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct RoutedRecords {
    struct Run {
        uint32_t file;  // in `files`
        size_t end;     // the records from the previous run's end up to here
        size_t records; // how many
    };
    // Each file of the block once, as Expand made its path.
    std::vector<std::string> files;
    std::vector<Run> runs;

    void Clear() {
        files.clear();
        runs.clear();
    }
    bool Empty() const { return runs.empty(); }
};

// Kept by one decoding thread.
class RecordRouter {
public:
    RecordRouter(const OutputTemplate& output, bool localTime);

    // The record that ends at `recordEnd` in the block's text (it begins where the last one ended)
    // goes to the file named by `keys`. A block starts when *routes is empty.
    void Route(const RecordFileKeys& keys, size_t recordEnd, RoutedRecords* routes);

private:
    // True when the record names the same file as the last one: the same minute, and the same values
    // of the placeholders the template uses.
    bool SameAsLast(const RecordFileKeys& keys, int64_t minute) const;
    void KeepAsLast(const RecordFileKeys& keys, int64_t minute);

    const OutputTemplate& template_;
    const bool localTime_;
    const bool usesSender_;   // {sender}, or {hostname} (the sender when there is no host name)
    const bool usesHostName_; // {hostname}
    const bool usesFacility_; // {facility}
    TemplateExpansionCache cache_;
    std::string path_;
    // What the last record's path was made of.
    bool haveLast_ = false;
    int64_t lastMinute_ = 0;
    std::string lastFrom_;
    Utf16String lastHostName_;
    std::string lastHostNameUtf8_;
    int lastFacility_ = -1;
    // The block's files by path.
    std::unordered_map<std::string, uint32_t> index_;
};
