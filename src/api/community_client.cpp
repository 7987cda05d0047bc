/*
 * Fills the shared community-service HTTP options from the header's user-agent, time-out and
 * body-cap constants.
 */
#include "src/api/community_client.h"

#include <string>

namespace zuno::api {

http::ClientOptions community_client_options() {
  http::ClientOptions options;
  options.user_agent = std::string(COMMUNITY_USER_AGENT);
  options.timeout = COMMUNITY_TIMEOUT;
  options.max_body_bytes = COMMUNITY_MAX_BODY_BYTES;
  return options;
}

}  // namespace zuno::api
