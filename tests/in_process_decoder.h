// The component's Decode, linked in, behind the interface a decoding thread calls: records made as the
// listener makes them, without loading the module.
#pragma once

#include "decoder/header_decoder.h"
#include "tests/uncounted_decoder.h"

class InProcessDecoder final : public UncountedDecoder {
public:
    HRESULT STDMETHODCALLTYPE Decode(ISyslogMessage* message, VARIANT_BOOL* handled) override {
        return ::Decode(message, handled);
    }
};
