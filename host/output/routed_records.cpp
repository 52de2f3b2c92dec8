#include "host/output/routed_records.h"

void RecordRouter::Route(const RecordFileKeys& keys, size_t recordEnd, RoutedRecords* routes) {
    if (routes->runs.empty()) {
        index_.clear();
    }
    template_.Expand(keys, localTime_, &cache_, &path_);
    // Records of one sender and minute mostly come together: the last run grows.
    if (!routes->runs.empty() && routes->files[routes->runs.back().file] == path_) {
        routes->runs.back().end = recordEnd;
        return;
    }
    const auto found = index_.find(path_);
    uint32_t file = 0;
    if (found != index_.end()) {
        file = found->second;
    } else {
        file = uint32_t(routes->files.size());
        routes->files.push_back(path_);
        index_.emplace(path_, file);
    }
    routes->runs.push_back({file, recordEnd});
}
