#include "metadata/formula/expression_formula.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/format.h>

#include "metadata/formula/color.h"
#include "metadata/formula/dialect.h"
#include "metadata/formula/expression/tree.h"
#include "settings.h"
#include "text.h"

namespace quillmere::core::metadata::formula {

namespace {

// The place in FormulaContext::time_ of a time variable (the name without
// its underscores), or -1. Every formula reads these once per frame, so the
// length decides before any text is compared.
int time_variable_index(std::string_view name) {
  switch (name.size()) {
    case 3: return name == "day" ? 7 : -1;
    case 4: return name == "hour" ? 0 : name == "year" ? 5 : -1;
    case 5: return name == "month" ? 6 : -1;
    case 6: return name == "minute" ? 1 : name == "second" ? 2 : name == "hour12" ? 4 : -1;
    case 7: return name == "weekday" ? 8 : name == "yearday" ? 9 : -1;
    case 11: return name == "millisecond" ? 3 : -1;
    default: return -1;
  }
}

Value option_variable(const SettingValue& value) {
  switch (value.kind()) {
    case SettingValue::Kind::Boolean: return Value::of_boolean(*value.boolean());
    case SettingValue::Kind::Color: return Value::of_string(format_color(*value.color()));
    case SettingValue::Kind::TimeFormat: return Value::of_int(*value.time_format() == TimeFormat::Hours12 ? 12 : 24);
    case SettingValue::Kind::Number: return Value::of_int(*value.number());
    case SettingValue::Kind::Choice: return Value::of_string(std::string(*value.choice()));
  }
  return Value();
}

struct ColorFunction {
  std::string_view name;
  MixOperation operation;
  std::size_t colors;
  std::string_view form;
};

constexpr std::array<ColorFunction, 3> kColorFunctions{{
    {"mix", MixOperation::Mix, 2, "mix(color, color, share)"},
    {"darken", MixOperation::Darken, 1, "darken(color, share)"},
    {"lighten", MixOperation::Lighten, 1, "lighten(color, share)"},
}};

std::optional<Rgb> color_argument(const Value& value) {
  if (!value.is(ValueKind::String)) return std::nullopt;
  return parse_color(value.as_string());
}

std::string dollar_form(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "__") == 0) {
      out += '$';
      i += 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

std::vector<OptionVariable> option_variables(const OptionValues& options) {
  std::vector<OptionVariable> variables;
  variables.reserve(options.size());
  // The option values are ordered by name already.
  for (const auto& [name, value] : options) variables.emplace_back(name, option_variable(value));
  return variables;
}

// ---- FormulaContext ---------------------------------------------------------------------------

FormulaContext::FormulaContext(const TimeSnapshot* time, const std::vector<OptionVariable>& options)
    : options_(&options) {
  if (!time) return;
  using namespace std::chrono;
  has_time_ = true;
  const sys_days day(time->date);
  const sys_days new_year(time->date.year() / January / 1);
  time_[0] = time->hour;
  time_[1] = time->minute;
  time_[2] = time->second;
  time_[3] = time->millisecond;
  time_[4] = (time->hour + 11) % 12 + 1;
  time_[5] = static_cast<int>(time->date.year());
  time_[6] = static_cast<unsigned>(time->date.month());
  time_[7] = static_cast<unsigned>(time->date.day());
  time_[8] = weekday(day).iso_encoding();
  time_[9] = (day - new_year).count() + 1;
}

std::optional<Value> FormulaContext::get_value(std::string_view name) const {
  if (!name.starts_with("__")) return std::nullopt;
  name.remove_prefix(2);
  if (has_time_)
    if (const int index = time_variable_index(name); index >= 0) return Value::of_int(time_[index]);
  const auto found = std::lower_bound(options_->begin(), options_->end(), name,
                                      [](const OptionVariable& option, std::string_view key) { return option.first < key; });
  if (found != options_->end() && found->first == name) return found->second;
  return std::nullopt;
}

FunctionAnswer FormulaContext::apply_function(std::string_view name, const Value& argument) const {
  const auto function = std::find_if(kColorFunctions.begin(), kColorFunctions.end(),
                                     [&](const ColorFunction& f) { return f.name == name; });
  if (function == kColorFunctions.end()) return FunctionAnswer::refuse();
  auto misuse = [&] { return FunctionAnswer::fail(fmt::format("write {}", function->form)); };
  if (!argument.is(ValueKind::Tuple) || argument.as_tuple().size() != function->colors + 1) return misuse();
  const Value::Tuple& items = argument.as_tuple();
  const auto first = color_argument(items[0]);
  const auto second = function->colors == 2 ? color_argument(items[1]) : Rgb{};
  const Value& share = items.back();
  if (!first || !second || !share.is_number()) return misuse();
  return FunctionAnswer::value(
      Value::of_string(format_color(mix_color(function->operation, *first, *second, share.to_float()))));
}

// ---- ExpressionFormula --------------------------------------------------------------------------

Result<FormulaValue> evaluate_formula(const ExpressionFormula& formula, const TimeSnapshot* time) {
  const FormulaContext context(time, formula.option_variables());
  Evaluation result = evaluate(formula.tree(), context);
  if (!result) return Error{formula_error_text(result.error())};
  const Value& value = result.value();
  switch (value.kind()) {
    case ValueKind::String: {
      const std::string& text = value.as_string();
      if (!text.starts_with('#')) return FormulaValue::Text(text);
      if (const auto color = parse_color(text)) return FormulaValue::Color(*color);
      return error("gives the text {}, not a color", debug_quoted(text));
    }
    case ValueKind::Boolean: return FormulaValue::Boolean(value.as_boolean());
    case ValueKind::Float: return FormulaValue::Number(value.as_float());
    case ValueKind::Int: return FormulaValue::Number(static_cast<double>(value.as_int()));
    case ValueKind::Tuple:
    case ValueKind::Empty: break;
  }
  return error("gives no value");
}

Result<FormulaValue> ExpressionFormula::evaluate(const TimeSnapshot* time) const {
  return evaluate_formula(*this, time);
}

bool ExpressionFormula::uses_variable(std::string_view name) const {
  // The tree is stored flat, so looking at every node is the whole walk.
  for (const expression::Node& node : tree_->nodes()) {
    if (node.op != expression::Op::Read && node.op != expression::Op::Write) continue;
    const std::string_view read = tree_->name(node);
    if (read.size() == name.size() + 2 && read.starts_with("__") && read.substr(2) == name) return true;
  }
  return false;
}

Result<std::shared_ptr<const Formula>> compile_formula(std::string_view text, const OptionValues& options) {
  auto tree = compile(rewrite_dialect(text));
  if (!tree) return Error{formula_error_text(tree.message())};
  return std::shared_ptr<const Formula>(std::make_shared<ExpressionFormula>(std::move(*tree), option_variables(options)));
}

// ---- Messages --------------------------------------------------------------------------------------

std::string formula_error_text(const EvaluationError& error) {
  if (const auto& name = error.unbound_variable) {
    if (name->starts_with("__")) return fmt::format("unknown variable ${}", std::string_view(*name).substr(2));
    return fmt::format("unknown name {}: variables are written with $, such as $hour", *name);
  }
  return dollar_form(error.message);
}

std::string formula_error_text(std::string_view evaluator_text) { return dollar_form(evaluator_text); }

}  // namespace quillmere::core::metadata::formula
