// Images as resources of the page: decoded from encoded bytes (any format
// GdkPixbuf reads) or from a file below the user's Documents folder, or made
// from raw RGBA pixels. The page reads back their pixels and size and
// releases them with the resources "close" command.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <span>

#include "platform/open_file.h"
#include "platform/user_folders.h"
#include "shell/core/core_args.h"
#include "shell/core/core_commands.h"
#include "shell/core/image_resource.h"
#include "shell/core/path_rules.h"

namespace qel {
namespace {

// Lets a unique_ptr give back its GObject reference on each way out of a function.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Copies a borrowed pixbuf into tightly packed RGBA, four bytes per pixel and no gap between rows.
// The result shares no memory with the pixbuf, whose reference stays with the caller.
std::expected<std::shared_ptr<ImageResource>, std::string> image_of(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    // The loop below reads one byte per channel and knows only RGB and RGBA, so other layouts are
    // refused before a pixel is touched.
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4))
        return std::unexpected("the image's pixel format is not supported");
    auto image = std::make_shared<ImageResource>();
    image->width = static_cast<std::uint32_t>(width);
    image->height = static_cast<std::uint32_t>(height);
    // The casts come before the multiplication so that it is done in size_t: 30000 x 30000 x 4 is
    // 3.6 billion, more than an int holds.
    image->rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::uint8_t* out = image->rgba.data();
    for (int y = 0; y < height; ++y) {
        // Rows may be padded, so each one starts at a multiple of the stride, not of the pixel
        // bytes. An RGB image 3 pixels wide uses 9 bytes per row; with a stride of 12 the second
        // row starts at byte 12.
        const guint8* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        for (int x = 0; x < width; ++x, out += 4) {
            const guint8* p = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
            out[3] = channels == 4 ? p[3] : 255;  // no alpha channel: opaque
        }
    }
    return image;
}

// Feeds all the bytes to a loader at once, closes it, and copies the picture out. Closing also
// ends the input, so data that stops too early can fail there although the write succeeded.
std::expected<std::shared_ptr<ImageResource>, std::string> decode(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<GdkPixbufLoader, GObjectUnref> loader(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    // A failed write has already filled the error, and GLib does not allow a second error to be
    // stored over it; the close therefore gets the error slot only after a good write.
    bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
    // The loader must be closed either way; the first error tells why.
    bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
    if (!written || !closed) {
        std::string why = error ? error->message : "unknown reason";
        if (error) g_error_free(error);
        return std::unexpected("the image could not be decoded: " + why);
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
    if (!pixbuf) return std::unexpected("the image could not be decoded: no picture in the data");
    // The pixels are copied while the loader is still alive; its release on return may free the
    // pixbuf.
    return image_of(pixbuf);
}

// The file `text` names, by its path without links, when it is the user's
// Documents folder or lies below it; a link that leads out is refused like a
// path outside.
std::expected<std::filesystem::path, std::string> document_path(const std::string& text) {
    // The message repeats the text the page sent, not a resolved path, so it does not tell where a
    // link leads.
    const auto forbidden = [&] { return std::unexpected("forbidden path: " + text); };
    // C file calls end a path at a zero byte, so the path checked and the path opened could
    // differ.
    if (text.find('\0') != std::string::npos || !path_rules::is_absolute(text)) return forbidden();
    const std::filesystem::path documents = platform::documents_folder();
    // This first test runs before the named file is looked up, so a path plainly outside gets the
    // same answer whether or not the file exists.
    if (!path_rules::is_within(path_rules::normalize(text), path_rules::normalize(documents.string())))
        return forbidden();
    std::error_code error;
    // The Documents folder may itself be reached through a link, so both sides are resolved before
    // they are compared again.
    const std::filesystem::path real_documents = std::filesystem::canonical(documents, error);
    if (error) return forbidden();
    // canonical needs an existing file; a missing one inside the folder is reported as unreadable,
    // not as forbidden.
    const std::filesystem::path real = std::filesystem::canonical(path_rules::normalize(text), error);
    if (error) return std::unexpected("cannot read " + text + ": " + error.message());
    // A link in Documents that leads to /etc/hosts passes the first test and is stopped here.
    if (!path_rules::is_within(real, real_documents)) return forbidden();
    return real;
}

// Opens `path`, the resolved one, and uses `text` only to word the errors in the page's own terms.
std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::filesystem::path& path,
                                                                const std::string& text) {
    const auto failed = [&](int code) { return std::unexpected("cannot read " + text + ": " + g_strerror(code)); };
    // No link is followed any more, and a pipe cannot hold the call.
    auto file = platform::open_for_reading_unfollowed(path.string());
    if (!file) return failed(file.error());
    // The kind is asked of the opened file, not of the path, which could name something else by
    // now.
    auto status = file->status();
    if (!status) return failed(status.error());
    if (status->kind != platform::FileKind::file) return std::unexpected("cannot read " + text + ": not a file");
    std::vector<std::uint8_t> bytes;
    auto read = platform::read_to_end(*file, [&](std::string_view chunk) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        return 0;
    });
    if (!read) return failed(read.error());
    return bytes;
}

// The common end of the commands that make an image: it sends the error, or stores the image in
// the page's resource table and answers with its id. The page passes that id back as "rid" to read
// the image.
void answer_with(CoreCall& c, std::expected<std::shared_ptr<ImageResource>, std::string> image) {
    if (!image) return c.call.reply.reject(image.error());
    if (!c.call.resources) return c.call.reply.reject("the page has no resource table");
    c.call.reply.resolve(c.call.resources->add(std::move(*image)));
}

void from_bytes(CoreCall& c) {
    // The page sends the bytes as the call's body, or as {bytes: [...]}.
    if (c.call.args.is_bytes()) return answer_with(c, decode(std::get<std::vector<std::uint8_t>>(c.call.args.value)));
    auto bytes = core_args::bytes(c.call, "bytes");
    if (!bytes) return c.call.reply.reject(bytes.error());
    answer_with(c, decode(*bytes));
}

// The path is checked first, and what is then read is the resolved path that the check returned,
// not the text from the page.
void from_path(CoreCall& c) {
    auto text = core_args::text(c.call, "path");
    if (!text) return c.call.reply.reject(text.error());
    auto path = document_path(*text);
    if (!path) return c.call.reply.reject(path.error());
    auto bytes = read_file(*path, *text);
    if (!bytes) return c.call.reply.reject(bytes.error());
    answer_with(c, decode(*bytes));
}

void new_image(CoreCall& c) {
    auto rgba = core_args::bytes(c.call, "rgba");
    if (!rgba) return c.call.reply.reject(rgba.error());
    auto width = core_args::unsigned_number(c.call, "width");
    if (!width) return c.call.reply.reject(width.error());
    auto height = core_args::unsigned_number(c.call, "height");
    if (!height) return c.call.reply.reject(height.error());
    // Refused on its own because 0 x 5 with an empty pixel list would pass the size comparison
    // below.
    if (*width == 0 || *height == 0) return c.call.reply.reject("an image needs a width and a height above 0");
    // Four bytes per pixel: 2 x 3 needs exactly 24, and both a shorter and a longer list are
    // refused.
    if (static_cast<std::uint64_t>(*width) * *height * 4 != rgba->size())
        return c.call.reply.reject("the pixels do not match the size: " + std::to_string(*width) + " x " +
                                   std::to_string(*height) + " needs " +
                                   std::to_string(static_cast<std::uint64_t>(*width) * *height * 4) + " bytes, not " +
                                   std::to_string(rgba->size()));
    auto image = std::make_shared<ImageResource>();
    image->width = *width;
    image->height = *height;
    image->rgba = std::move(*rgba);
    answer_with(c, image);
}

// Null means the rejection has already been sent, so callers then do nothing more. The shared
// pointer keeps the image alive while the answer is made from it.
std::shared_ptr<ImageResource> image_named(CoreCall& c) { return resource_named<ImageResource>(c, "rid", "image"); }

}  // namespace

// True means the command belongs here, even when it was answered with a rejection; false is kept
// for an unknown name, and then nothing has been answered yet.
bool run_image_command(CoreCall& c) {
    if (c.command == "from_bytes") from_bytes(c);
    else if (c.command == "from_path") from_path(c);
    else if (c.command == "new") new_image(c);
    else if (c.command == "rgba") {
        if (auto image = image_named(c)) c.call.reply.resolve(image->rgba);
    } else if (c.command == "size") {
        if (auto image = image_named(c)) c.call.reply.resolve({{"width", image->width}, {"height", image->height}});
    } else {
        return false;
    }
    return true;
}

}  // namespace qel
