#pragma once
// The columns of a saved document's chunk body, in their order in the file. The save format writes and reads
// them; tests that build files by hand fill them.

#include <cstddef>

namespace zuno::crdt::save_columns {

enum Column : std::size_t {
  CHANGE_ACTOR,
  CHANGE_START,
  CHANGE_DEP_COUNT,
  CHANGE_DEPS,
  CHANGE_MESSAGE_LENGTH,
  CHANGE_MESSAGE,
  CHANGE_OP_COUNT,
  OP_FLAGS,
  OP_OBJECT,
  OP_KEY_LENGTH,
  OP_KEY,
  OP_ELEMENT,
  OP_VALUE_TAG,
  OP_VALUE_NUMBER,
  OP_VALUE_KEY_AT,
  OP_VALUE_LENGTH,
  OP_VALUE_BYTES,
  OP_PRED_COUNT,
  OP_PRED,
  // Version 2 on.
  OP_TEXT_RUNS,    // per string value: how many digit runs it holds
  OP_TEXT_REPEAT,  // per run: 0, or how many runs back in the same value the same number stands
  OP_TEXT_NUMBER,  // per run that is not a repeat: the difference from the number last in its place
  COLUMN_COUNT,
};
inline constexpr std::size_t V1_COLUMN_COUNT = OP_PRED + 1;

}  // namespace zuno::crdt::save_columns
