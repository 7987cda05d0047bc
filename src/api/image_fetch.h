#pragma once
// The image fetch function handed to the platform image store: URL in, body bytes or nothing out. The store
// calls it on its own loading threads, several at once; the function shares one immutable HTTP client, which
// is safe for that, and holds no other state. Failures are silent: the store shows a placeholder instead.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/http/client.h"
#include "src/api/service_hosts.h"

namespace vesk_ui::image_store {
class ImageStore;
}

namespace zuno::api {

inline constexpr std::string_view IMAGE_USER_AGENT =
    "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0";
inline constexpr std::chrono::milliseconds IMAGE_TIMEOUT{10000};
// Thumbnails, avatars and banners are well below this; a bigger answer is treated as a failed load rather
// than buffered.
inline constexpr std::size_t IMAGE_MAX_BODY_BYTES = 16 * 1024 * 1024;

using ImageBytes = std::vector<std::uint8_t>;
// Copyable, shares its client; callable from any thread.
using ImageFetchFn = std::function<std::optional<ImageBytes>(const std::string& url)>;

// Firefox user agent, 10-second total time-out, 16 MiB body cap.
http::ClientOptions image_client_options();

// A protocol-relative URL ("//host/x") becomes "https://host/x"; any other URL comes back unchanged.
std::string image_request_url(std::string_view url);

// GET the URL (after image_request_url, moved to `image_base` when it is on the image host; see
// image_url_on_host). A failed request, an error status (400 to 599) or a body over
// IMAGE_MAX_BODY_BYTES gives nothing and the error is dropped; otherwise the whole body, possibly empty.
std::optional<ImageBytes> fetch_image(const http::Client& client, std::string_view url,
                                      std::string_view image_base = IMAGE_HOST_BASE);

// The fetch function over one shared client built from `options`, loading the image host's pictures from
// `image_base`.
ImageFetchFn image_http_client(http::ClientOptions options = image_client_options(),
                               std::string image_base = std::string(IMAGE_HOST_BASE));

// A platform image store that loads through image_http_client(), from the image host that the environment
// names (image_host()), or from `image_base`. The store is shared by the screens that show images, hence the
// shared pointer.
std::shared_ptr<vesk_ui::image_store::ImageStore> make_image_store();
std::shared_ptr<vesk_ui::image_store::ImageStore> make_image_store(std::string image_base);

}  // namespace zuno::api
