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
        uint32_t file; // in `files`
        size_t end;    // the records from the previous run's end up to here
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
    RecordRouter(const OutputTemplate& output, bool localTime) : template_(output), localTime_(localTime) {}

    // The record that ends at `recordEnd` in the block's text (it begins where the last one ended)
    // goes to the file named by `keys`. A block starts when *routes is empty.
    void Route(const RecordFileKeys& keys, size_t recordEnd, RoutedRecords* routes);

private:
    const OutputTemplate& template_;
    const bool localTime_;
    TemplateExpansionCache cache_;
    std::string path_;
    // The block's files by path.
    std::unordered_map<std::string, uint32_t> index_;
};
