// The listener's options as the service frame sees them, for the stand-in listener
// (tests/service_stand_in/listener_stand_in.cpp): the frame only parses them and hands them on.
#pragma once

#include <string>
#include <vector>

struct ListenOptions {
    std::string output;
    // --stand-in-fail address|module|output before it is ready, runtime after; notice: it says the
    // output failed and recovered once ready, and runs on.
    std::string fail;
    // --stand-in-stop: how a stop goes. "quick" (the default): it makes progress for 1.5 s and ends;
    // "slow": it makes progress until the file --output.release exists; "hang": it makes none and
    // never ends.
    std::string stop = "quick";
};

bool ParseListenOptions(const std::vector<std::string>& arguments, ListenOptions* options,
                        std::string* error);
