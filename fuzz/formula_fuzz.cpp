// Compiles any text as a formula and evaluates what compiles, with a context
// that binds a few variables and functions, then prints the result in both
// forms. Nothing may crash, leak, hang or overflow the stack.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "metadata/formula/expression.h"

namespace formula = quillmere::core::metadata::formula;

namespace {

class FuzzContext : public formula::EvaluationContext {
 public:
  std::optional<formula::Value> get_value(std::string_view name) const override {
    if (name == "__second") return formula::Value::of_int(37);
    if (name == "__millisecond") return formula::Value::of_int(120);
    if (name == "__wave") return formula::Value::of_boolean(true);
    if (name == "__color") return formula::Value::of_string("#ff8800");
    if (name == "__big") return formula::Value::of_int(INT64_MIN);
    return std::nullopt;
  }

  formula::FunctionAnswer apply_function(std::string_view name, const formula::Value& argument) const override {
    if (name == "darken") {
      if (argument.is(formula::ValueKind::Tuple) && argument.as_tuple().size() == 2)
        return formula::FunctionAnswer::value(formula::Value::of_string("#800000"));
      return formula::FunctionAnswer::fail("write darken(color, share)");
    }
    if (name == "echo") return formula::FunctionAnswer::value(argument);
    return formula::FunctionAnswer::refuse();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)formula::parse_decimal(text);
  auto tree = formula::compile(text);
  if (!tree) return 0;
  (void)formula::variable_names(**tree);
  formula::Evaluation result = formula::evaluate(**tree, FuzzContext{});
  if (result) {
    (void)formula::debug_form(result.value());
    (void)formula::display_form(result.value());
  }
  return 0;
}
