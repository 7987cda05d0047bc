/*
 * Turns each accessibility role into the lower-case keyword the header documents, with one case
 * for every enumerator.
 */
#include "platform/vesk_ui/access/access.h"

namespace vesk_ui {

std::string_view role_keyword(AccessRole role) {
  switch (role) {
    case AccessRole::Unknown: return "unknown";
    case AccessRole::Window: return "window";
    case AccessRole::Group: return "group";
    case AccessRole::ScrollView: return "scroll-view";
    case AccessRole::Label: return "label";
    case AccessRole::TextInput: return "text-input";
    case AccessRole::Switch: return "switch";
    case AccessRole::Navigation: return "navigation";
    case AccessRole::Dialog: return "dialog";
    case AccessRole::Video: return "video";
    case AccessRole::Slider: return "slider";
    case AccessRole::Link: return "link";
    case AccessRole::CheckBox: return "check-box";
    case AccessRole::Button: return "button";
    case AccessRole::Image: return "image";
  }
  // Reached only for a byte matching no listed enumerator, such as a role cast from 13, which
  // therefore also reads as unknown.
  return "unknown";
}

}  // namespace vesk_ui
