/*
 * Sends records to standard output or to a file opened for appending, and remembers whether that
 * file ends mid-line so that Write puts an LF before the first bytes. Every write passes through
 * the optional fault hook before it reaches the file. Reopen opens the same path into a new file
 * and swaps it in only once it has opened.
 */
#include "host/output/record_output.h"

bool RecordOutput::Open(const std::string& path, std::string* error) {
    path_ = path;
    if (path_.empty()) {
        name_ = "standard output";
        file_.UseStandardOutput();
        endLine_ = false;
        return true;
    }
    name_ = path_;
    if (!OpenFile(&file_, "open", error)) {
        return false;
    }
    // This flag makes the next Write put an LF first.
    endLine_ = file_.EndsInsideLine();
    return true;
}

bool RecordOutput::OpenFile(OutputFile* file, const char* step, std::string* error) const {
    OutputError failure;
    if (!file->OpenAppend(path_, &failure)) {
        *error = std::string("cannot ") + step + " " + path_ + ": " + failure.text;
        return false;
    }
    return true;
}

size_t RecordOutput::Write(const char* data, size_t size, OutputError* error) {
    if (!file_.IsOpen()) {
        error->text = "it is not open";
        error->readerGone = false;
        return 0;
    }
    if (endLine_) {
        // If the LF fails, endLine_ stays true, so the next Write tries the LF again before any
        // data.
        if (WriteSome("\n", 1, error) == 0) {
            return 0;
        }
        endLine_ = false;
    }
    return WriteSome(data, size, error);
}

size_t RecordOutput::WriteSome(const char* data, size_t size, OutputError* error) {
    // The hook may shrink size or fail the write.
    if (fault_ && fault_(&size, error)) {
        return 0;
    }
    return file_.Write(data, size, error);
}

bool RecordOutput::Reopen(std::string* error) {
    if (path_.empty()) {
        return true;
    }
    OutputFile reopened;
    if (!OpenFile(&reopened, "reopen", error)) {
        return false;
    }
    // This is read before the swap, because after Swap `reopened` holds the old file.
    const bool endLine = reopened.EndsInsideLine();
    file_.Swap(reopened);
    endLine_ = endLine;
    OutputError failure;
    // A failed close still returns true: the new file is already in use, and *error only carries
    // the message.
    if (!reopened.Close(&failure)) {
        *error = "cannot close " + path_ + " as it was before the reopen: " + failure.text;
    }
    return true;
}

bool RecordOutput::Close(std::string* error) {
    OutputError failure;
    if (!file_.Close(&failure)) {
        *error = "cannot write " + name_ + ": " + failure.text;
        return false;
    }
    return true;
}
