// asset_packer: turns a built front-end folder into one C++ source that
// defines qel::embedded_asset_table().
//
//   asset_packer DIST_DIR OUTPUT.cpp
//
// Every file below DIST_DIR becomes one entry under its "/"-rooted key, stored
// as one complete Brotli stream. Every ".js" file also gets a content-security-
// policy hash of its plain bytes. The stored bytes are written as string
// literals with octal escapes: about three source characters per byte, which
// compiles in half the time and memory of a list of numbers.

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Error {
    std::string message;
};

// A value or the reason there is none.
template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}
    bool ok() const { return std::holds_alternative<T>(state_); }
    T& value() { return std::get<T>(state_); }
    const Error& error() const { return std::get<Error>(state_); }

private:
    std::variant<T, Error> state_;
};

struct PackedFile {
    std::string key;
    Bytes stored;       // Brotli stream
    std::string hash;   // "'sha256-...'" for scripts, empty otherwise
    std::size_t plain_size = 0;
};

// The script hashes are listed in this fixed order; a script not named here
// follows them, in key order.
constexpr std::array<std::string_view, 6> kHashOrder = {
    "/catalog.js", "/label-i18n.js", "/lan-core.js",
    "/qrcode.js",  "/vendor/import/xlsx.js", "/qel-remote.js",
};

Result<Bytes> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{"cannot read " + path.string()};
    Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return Error{"cannot read " + path.string()};
    return bytes;
}

struct EncoderDeleter {
    void operator()(BrotliEncoderState* state) const { BrotliEncoderDestroyInstance(state); }
};
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Smallest window that still covers the whole file: the same compression as
// the largest window, with less memory for whoever decodes it.
int window_bits_for(std::size_t size) {
    int bits = BROTLI_MIN_WINDOW_BITS;
    while (bits < BROTLI_MAX_WINDOW_BITS && (std::size_t{1} << bits) - 16 < size) ++bits;
    return bits;
}

Result<Bytes> brotli_compress(const Bytes& plain) {
    std::unique_ptr<BrotliEncoderState, EncoderDeleter> encoder(
        BrotliEncoderCreateInstance(nullptr, nullptr, nullptr));
    if (!encoder) return Error{"cannot create a Brotli encoder"};
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, BROTLI_MAX_QUALITY);
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_LGWIN,
                              static_cast<std::uint32_t>(window_bits_for(plain.size())));
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_SIZE_HINT,
                              static_cast<std::uint32_t>(std::min<std::size_t>(plain.size(), 1u << 30)));

    Bytes out(BrotliEncoderMaxCompressedSize(plain.size()) + 64);
    std::size_t avail_in = plain.size();
    const std::uint8_t* next_in = plain.data();
    std::size_t produced = 0;
    while (true) {
        if (produced == out.size()) out.resize(out.size() * 2);
        std::size_t avail_out = out.size() - produced;
        std::uint8_t* next_out = out.data() + produced;
        if (!BrotliEncoderCompressStream(encoder.get(), BROTLI_OPERATION_FINISH, &avail_in,
                                         &next_in, &avail_out, &next_out, nullptr)) {
            return Error{"Brotli compression failed"};
        }
        produced = out.size() - avail_out;
        if (BrotliEncoderIsFinished(encoder.get())) break;
    }
    out.resize(produced);
    return out;
}

// The packer proves each stream before it is compiled into the program.
bool decodes_to(const Bytes& stored, const Bytes& plain) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return false;
    Bytes out(plain.size() + 1);  // one spare byte so that extra output shows
    std::size_t avail_in = stored.size();
    const std::uint8_t* next_in = stored.data();
    std::size_t avail_out = out.size();
    std::uint8_t* next_out = out.data();
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return false;
    std::size_t produced = out.size() - avail_out;
    return produced == plain.size() && std::equal(plain.begin(), plain.end(), out.begin());
}

std::string script_hash(const Bytes& plain) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, plain.data(), plain.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

Result<std::vector<fs::path>> list_files(const fs::path& root) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return Error{root.string() + " is not a folder"};
    std::vector<fs::path> files;
    fs::recursive_directory_iterator it(root, ec), end;
    if (ec) return Error{"cannot list " + root.string() + ": " + ec.message()};
    for (; it != end; it.increment(ec)) {
        if (ec) return Error{"cannot list " + root.string() + ": " + ec.message()};
        const fs::path& path = it->path();
        if (it->is_directory(ec)) continue;
        // Anything that is not a plain file (a dangling link, a pipe, a
        // socket) cannot be read as a file; a pipe would even block the build.
        if (!it->is_regular_file(ec)) return Error{"cannot read " + path.string() + ": not a regular file"};
        files.push_back(path);
    }
    if (ec) return Error{"cannot list " + root.string() + ": " + ec.message()};
    return files;
}

Result<std::vector<PackedFile>> pack_folder(const fs::path& root) {
    auto listed = list_files(root);
    if (!listed.ok()) return listed.error();
    if (listed.value().empty()) return Error{root.string() + " holds no files"};

    std::vector<PackedFile> packed;
    for (const fs::path& path : listed.value()) {
        auto plain = read_file(path);
        if (!plain.ok()) return plain.error();
        PackedFile file;
        // Appended rather than "/" + string: GCC 12's -Wrestrict misreads that form at -O2.
        file.key = "/";
        file.key += path.lexically_relative(root).generic_string();
        auto stored = brotli_compress(plain.value());
        if (!stored.ok()) return Error{stored.error().message + " for " + path.string()};
        if (!decodes_to(stored.value(), plain.value())) {
            return Error{"Brotli stream does not decode back to " + path.string()};
        }
        file.stored = std::move(stored.value());
        file.plain_size = plain.value().size();
        if (ends_with(file.key, ".js")) file.hash = script_hash(plain.value());
        packed.push_back(std::move(file));
    }
    // Byte order, the order the table's binary search relies on.
    std::sort(packed.begin(), packed.end(),
              [](const PackedFile& a, const PackedFile& b) { return a.key < b.key; });
    bool has_page = std::any_of(packed.begin(), packed.end(),
                                [](const PackedFile& file) { return file.key == "/index.html"; });
    if (!has_page) return Error{root.string() + " has no index.html"};
    return packed;
}

std::vector<std::string> ordered_hashes(const std::vector<PackedFile>& files) {
    std::vector<std::string> hashes;
    for (std::string_view wanted : kHashOrder) {
        for (const PackedFile& file : files) {
            if (file.key == wanted) hashes.push_back(file.hash);
        }
    }
    for (const PackedFile& file : files) {  // files are in key order
        if (file.hash.empty()) continue;
        if (std::find(kHashOrder.begin(), kHashOrder.end(), file.key) != kHashOrder.end()) continue;
        hashes.push_back(file.hash);
    }
    return hashes;
}

// Printable ASCII stays as it is; everything else, and the characters that
// mean something inside a literal, become three-digit octal escapes, which
// never swallow a following digit.
void append_escaped(std::string& literal, std::uint8_t byte) {
    if (byte >= 0x20 && byte < 0x7f && byte != '\\' && byte != '"' && byte != '?') {
        literal.push_back(static_cast<char>(byte));
        return;
    }
    literal.push_back('\\');
    literal.push_back(static_cast<char>('0' + ((byte >> 6) & 7)));
    literal.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
    literal.push_back(static_cast<char>('0' + (byte & 7)));
}

// Stored bytes as adjacent literals, one per line of about 4,000 characters.
void write_literal_lines(std::ostream& out, const Bytes& bytes) {
    constexpr std::size_t kLineChars = 4000;
    std::string line;
    line.reserve(kLineChars + 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        append_escaped(line, bytes[i]);
        if (line.size() >= kLineChars || i + 1 == bytes.size()) {
            out << "    \"" << line << "\"\n";
            line.clear();
        }
    }
    if (bytes.empty()) out << "    \"\"\n";
}

std::string cpp_literal(std::string_view text) {
    std::string literal = "\"";
    for (char c : text) append_escaped(literal, static_cast<std::uint8_t>(c));
    return literal + "\"";
}

std::string generate_source(const fs::path& root, const std::vector<PackedFile>& files) {
    std::ostringstream out;
    std::size_t stored_total = 0, plain_total = 0;
    for (const PackedFile& file : files) {
        stored_total += file.stored.size();
        plain_total += file.plain_size;
    }
    out << "// Generated by asset_packer from " << root.filename().string()
        << "; do not edit.\n// " << files.size() << " files, " << stored_total
        << " bytes stored for " << plain_total << " plain.\n\n"
        << "#include \"config/asset_table.h\"\n\n"
        << "namespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const PackedFile& file = files[i];
        out << "// " << cpp_literal(file.key) << ": " << file.plain_size << " bytes plain\n"
            << "constexpr unsigned char kStored" << i << "[" << file.stored.size() + 1
            << "] =\n";  // + 1: the literal's closing NUL, not part of the stream
        write_literal_lines(out, file.stored);
        out << "    ;\n\n";
    }
    out << "constexpr qel::AssetEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "    {std::string_view(" << cpp_literal(files[i].key) << ", " << files[i].key.size()
            << "), std::span<const std::uint8_t>(kStored" << i << ", " << files[i].stored.size()
            << ")},\n";
    }
    out << "};\n\n";
    std::vector<std::string> hashes = ordered_hashes(files);
    out << "constexpr std::string_view kScriptHashes[] = {\n";
    for (const std::string& hash : hashes) out << "    " << cpp_literal(hash) << ",\n";
    if (hashes.empty()) out << "    std::string_view(),\n";  // no zero-length arrays
    out << "};\n\n"
        << "}  // namespace\n\n"
        << "qel::AssetTable qel::embedded_asset_table() {\n"
        << "    return qel::AssetTable(kEntries, std::span<const std::string_view>(kScriptHashes, "
        << hashes.size() << "));\n"
        << "}\n";
    return out.str();
}

// Writes beside the target and renames, so that a failed run never leaves a
// half-written source that the build would take as up to date.
std::optional<Error> write_file_atomically(const fs::path& target, const std::string& text) {
    fs::path temporary = target;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return Error{"cannot write " + temporary.string()};
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) return Error{"cannot write " + temporary.string()};
    }
    std::error_code ec;
    fs::rename(temporary, target, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return Error{"cannot write " + target.string()};
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: asset_packer DIST_DIR OUTPUT.cpp\n";
        return 2;
    }
    if (sodium_init() < 0) {
        std::cerr << "asset_packer: cannot initialise libsodium\n";
        return 1;
    }
    const fs::path root = argv[1];
    auto packed = pack_folder(root);
    if (!packed.ok()) {
        std::cerr << "asset_packer: " << packed.error().message << "\n";
        return 1;
    }
    if (auto failed = write_file_atomically(argv[2], generate_source(root, packed.value()))) {
        std::cerr << "asset_packer: " << failed->message << "\n";
        return 1;
    }
    return 0;
}
