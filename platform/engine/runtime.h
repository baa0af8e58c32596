#pragma once

// What the core asks of a neural-network runtime. Failures are exceptions, whose text is for the
// user; Model turns them into a log line and a code.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pokt_core.h"

namespace pokt {

/// The bytes of a model file, owned or borrowed. A load lets owned bytes go as soon as it has read
/// them, so that the file does not stay beside the runtime's own copies of the weights.
class ModelBytes {
public:
    explicit ModelBytes(std::string_view borrowed) : mView(borrowed) {}
    explicit ModelBytes(std::string owned) : mOwned(std::move(owned)), mView(mOwned) {}
    ModelBytes(const ModelBytes&) = delete;
    ModelBytes& operator=(const ModelBytes&) = delete;

    std::string_view view() const { return mView; }
    /// Frees owned bytes; the view is empty afterwards.
    void release() {
        mView = {};
        std::string().swap(mOwned);
    }

private:
    std::string mOwned;
    std::string_view mView;
};

class Runtime {
public:
    /// Loads a model and describes its inputs and outputs, whose planes it owns. Releases the
    /// bytes once it has read them.
    static std::unique_ptr<Runtime> open(ModelBytes& bytes, std::vector<Boundary>& inputs,
                                         std::vector<Boundary>& outputs);
    virtual ~Runtime() = default;

    /// Computes the outputs; their planes may move.
    virtual void run(std::vector<Boundary>& outputs) = 0;
};

/// The text with its bytes outside printable ASCII written as "\x00", as a name of a file may hold
/// them: a NUL byte would end the log line there, and a space would hide the name. The line breaks
/// of the libraries' messages stay, for the log to join.
inline std::string plainText(std::string_view text) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string plain;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= ' ' && byte <= '~') || c == '\n') {
            plain += c;
        } else {
            plain.append({'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]});
        }
    }
    return plain;
}

/// Gives up on a model, for the reason that the texts spell when joined.
template <typename... Texts>
[[noreturn]] void refuse(const Texts&... texts) {
    std::string reason;
    (reason.append(texts), ...);
    throw std::runtime_error(plainText(reason));
}

}  // namespace pokt
