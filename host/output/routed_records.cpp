/*
 * Assigns each record of a block to a template file as the decoding thread produces it, and builds
 * the block's runs. Route expands the template only when the minute or a used placeholder value
 * differs from the last record's. The expanded path stays in path_ across blocks. A record whose
 * path matches the last run's file extends that run. Otherwise the path is looked up in a
 * per-block index, so a file seen earlier in the block keeps its number. Route must be called once
 * per record, in order, with growing recordEnd.
 */
#include "host/output/routed_records.h"

namespace {

typedef OutputTemplate::Placeholder Placeholder;

} // namespace

RecordRouter::RecordRouter(const OutputTemplate& output, bool localTime)
    : template_(output), localTime_(localTime),
      usesSender_(output.Uses(Placeholder::Sender) || output.Uses(Placeholder::HostName)),
      usesHostName_(output.Uses(Placeholder::HostName)), usesFacility_(output.Uses(Placeholder::Facility)) {}

bool RecordRouter::SameAsLast(const RecordFileKeys& keys, int64_t minute) const {
    if (!haveLast_ || minute != lastMinute_ || (usesFacility_ && keys.facility != lastFacility_) ||
        (usesSender_ && keys.from != lastFrom_)) {
        return false;
    }
    if (!usesHostName_) {
        return true;
    }
    // A null pointer counts as size 0, so a null host name and an empty one compare as equal.
    const size_t size = keys.hostName != nullptr ? keys.hostNameSize : 0;
    const size_t sizeUtf8 = keys.hostNameUtf8 != nullptr ? keys.hostNameUtf8Size : 0;
    return lastHostName_.size() == size && lastHostNameUtf8_.size() == sizeUtf8 &&
           (size == 0 || lastHostName_.compare(0, size, keys.hostName, size) == 0) &&
           (sizeUtf8 == 0 || lastHostNameUtf8_.compare(0, sizeUtf8, keys.hostNameUtf8, sizeUtf8) == 0);
}

void RecordRouter::KeepAsLast(const RecordFileKeys& keys, int64_t minute) {
    haveLast_ = true;
    lastMinute_ = minute;
    // The facility is always kept but compared only when usesFacility_.
    lastFacility_ = keys.facility;
    if (usesSender_) {
        lastFrom_.assign(keys.from.data(), keys.from.size());
    }
    if (usesHostName_) {
        lastHostName_.clear();
        lastHostNameUtf8_.clear();
        if (keys.hostName != nullptr) {
            lastHostName_.assign(keys.hostName, keys.hostNameSize);
        }
        if (keys.hostNameUtf8 != nullptr) {
            lastHostNameUtf8_.assign(keys.hostNameUtf8, keys.hostNameUtf8Size);
        }
    }
}

void RecordRouter::Route(const RecordFileKeys& keys, size_t recordEnd, RoutedRecords* routes) {
    if (routes->runs.empty()) {
        // File numbers are per block, so the index is cleared at a block's first record to stay in
        // step with routes->files.
        index_.clear();
    }
    // The path is worked out again only when what it is made of changed (path_ holds the last one).
    const int64_t minute = MinuteOf(keys.receivedMicroseconds);
    if (!SameAsLast(keys, minute)) {
        template_.Expand(keys, localTime_, &cache_, &path_);
        KeepAsLast(keys, minute);
    }
    // Records of one sender and minute mostly come together: the last run grows.
    if (!routes->runs.empty() && routes->files[routes->runs.back().file] == path_) {
        routes->runs.back().end = recordEnd;
        ++routes->runs.back().records;
        return;
    }
    const auto found = index_.find(path_);
    uint32_t file = 0;
    if (found != index_.end()) {
        file = found->second;
    } else {
        // Numbers follow first appearance: the paths A, B, A give files [A, B] and runs on files
        // 0, 1, 0.
        file = uint32_t(routes->files.size());
        routes->files.push_back(path_);
        index_.emplace(path_, file);
    }
    routes->runs.push_back({file, recordEnd, 1});
}
