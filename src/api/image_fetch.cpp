#include "src/api/image_fetch.h"

#include <memory>

#include "platform/vesk_ui/decode/image_decode.h"
#include "platform/vesk_ui/store/image_store.h"
#include "src/api/service_json.h"

namespace zuno::api {

http::ClientOptions image_client_options() {
  http::ClientOptions options;
  options.user_agent = std::string(IMAGE_USER_AGENT);
  options.timeout = IMAGE_TIMEOUT;
  options.max_body_bytes = IMAGE_MAX_BODY_BYTES;
  return options;
}

std::string image_request_url(std::string_view url) {
  if (url.starts_with("//")) return "https://" + std::string(url.substr(2));
  return std::string(url);
}

std::optional<ImageBytes> fetch_image(const http::Client& client, std::string_view url, std::string_view image_base) {
  const std::string address = image_url_on_host(image_request_url(url), image_base);
  Result<http::Response> response = detail::get_bounded(client, address, IMAGE_MAX_BODY_BYTES);
  // The store shows a placeholder for a missing image; why it is missing is of no use to it.
  if (!response.has_value() || response->is_error_status()) return std::nullopt;
  return ImageBytes(response->body.begin(), response->body.end());
}

ImageFetchFn image_http_client(http::ClientOptions options, std::string image_base) {
  // Building a client cannot fail (it only holds options), so there is no fallback to a default client.
  auto client = std::make_shared<const http::Client>(std::move(options));
  return [client, image_base = std::move(image_base)](const std::string& url) {
    return fetch_image(*client, url, image_base);
  };
}

std::shared_ptr<vesk_ui::image_store::ImageStore> make_image_store() { return make_image_store(image_host()); }

std::shared_ptr<vesk_ui::image_store::ImageStore> make_image_store(std::string image_base) {
  vesk_ui::image_store::ImageStoreOptions options;
  options.decode = vesk_ui::image_store::decode_image;
  return std::make_shared<vesk_ui::image_store::ImageStore>(
      image_http_client(image_client_options(), std::move(image_base)), std::move(options));
}

}  // namespace zuno::api
