/*
 * Turns a face formula's text into an ExpressionFormula and evaluates it. compile_formula rewrites
 * the dialect, compiles the tree and turns the option values into sorted variables once, and the
 * constructor then asks FormulaProgram::compile for a program, which may be null. Evaluation runs
 * the program when there is a time and it answers; otherwise it walks the tree with a
 * FormulaContext that binds the time variables, the options and the colour functions.
 * evaluate_formula then maps the language's Value to a FormulaValue, and every error text is
 * rewritten so that the evaluator's "__" names read as "$".
 */
#include "metadata/formula/expression_formula.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "metadata/formula/color.h"
#include "metadata/formula/dialect.h"
#include "metadata/formula/expression/tree.h"
#include "settings.h"
#include "text.h"

namespace quillmere::core::metadata::formula {

namespace {

// One colour function: the name it is called by, the operation handed to mix_color, how many
// colour arguments come before the share, and the usage text that a misuse message shows.
struct ColorFunction {
  std::string_view name;
  MixOperation operation;
  std::size_t colors;
  std::string_view form;
};

// Each call takes colors + 1 arguments as one tuple, so mix takes 3 and darken and lighten take 2,
// with the share always last.
constexpr std::array<ColorFunction, 3> kColorFunctions{{
    {"mix", MixOperation::Mix, 2, "mix(color, color, share)"},
    {"darken", MixOperation::Darken, 1, "darken(color, share)"},
    {"lighten", MixOperation::Lighten, 1, "lighten(color, share)"},
}};

// Only a string that parse_color accepts is a colour; a number, boolean or unparsable text gives
// nullopt, which the caller reports as misuse.
std::optional<Rgb> color_argument(const Value& value) {
  if (!value.is(ValueKind::String)) return std::nullopt;
  return parse_color(value.as_string());
}

// Each "__" becomes one "$", scanning left to right without overlap, so "a___b" becomes "a$_b".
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

// ---- FormulaContext ---------------------------------------------------------------------------

FormulaContext::FormulaContext(const TimeVariables* time, const std::vector<OptionVariable>& options)
    : time_(time), options_(&options) {}

// Time variables are looked up before options, so with a time an option named hour is hidden
// behind $hour; without a time, __hour falls through to the options.
std::optional<Value> FormulaContext::get_value(std::string_view name) const {
  if (time_)
    if (const int place = time_variable_of(name); place >= 0) return Value::of_int(time_->values[place]);
  if (const Value* option = option_of(name, *options_)) return *option;
  return std::nullopt;
}

bool FormulaContext::is_color_function(std::string_view name) {
  return std::any_of(kColorFunctions.begin(), kColorFunctions.end(),
                     [&](const ColorFunction& f) { return f.name == name; });
}

// An unknown name is refused, not failed, so that the evaluator can still try its own built-in. A
// known colour function with the wrong arguments fails with its usage text instead.
FunctionAnswer FormulaContext::apply_function(std::string_view name, const Value& argument) const {
  const auto function = std::find_if(kColorFunctions.begin(), kColorFunctions.end(),
                                     [&](const ColorFunction& f) { return f.name == name; });
  if (function == kColorFunctions.end()) return FunctionAnswer::refuse();
  auto misuse = [&] { return FunctionAnswer::fail(fmt::format("write {}", function->form)); };
  if (!argument.is(ValueKind::Tuple) || argument.as_tuple().size() != function->colors + 1) return misuse();
  const Value::Tuple& items = argument.as_tuple();
  const auto first = color_argument(items[0]);
  // For darken and lighten there is no second colour, so this is an engaged default Rgb and the
  // check below only really tests it for mix.
  const auto second = function->colors == 2 ? color_argument(items[1]) : Rgb{};
  // The share is the last item: items[2] for mix, items[1] for darken and lighten.
  const Value& share = items.back();
  if (!first || !second || !share.is_number()) return misuse();
  // The result is formatted back to a colour text, so a nested call such as darken(mix(a, b, 0.5),
  // 0.2) receives it as a string that color_argument accepts.
  return FunctionAnswer::value(
      Value::of_string(format_color(mix_color(function->operation, *first, *second, share.to_float()))));
}

// ---- ExpressionFormula --------------------------------------------------------------------------

ExpressionFormula::ExpressionFormula(std::shared_ptr<const ExpressionTree> tree, std::vector<OptionVariable> options)
    : tree_(std::move(tree)), options_(std::move(options)), program_(FormulaProgram::compile(*tree_, options_)) {}

// The program is only used with a time, since it reads the time variables from its registers. When
// run gives nothing (an operation failed or the time is outside its ranges), the tree walk gives
// the value or the failure with its text.
Evaluation ExpressionFormula::evaluate_value(const TimeVariables* time) const {
  if (time && program_)
    if (std::optional<Value> value = program_->run(*time)) return std::move(*value);
  return walk_tree(time);
}

Evaluation ExpressionFormula::walk_tree(const TimeVariables* time) const {
  return formula::evaluate(*tree_, FormulaContext(time, options_));
}

// The snapshot is turned into TimeVariables once per evaluation; a null snapshot leaves every time
// variable unbound.
Result<FormulaValue> evaluate_formula(const ExpressionFormula& formula, const TimeSnapshot* time) {
  std::optional<TimeVariables> variables;
  if (time) variables = time_variables(*time);
  Evaluation result = formula.evaluate_value(variables ? &*variables : nullptr);
  if (!result) return Error{formula_error_text(result.error())};
  const Value& value = result.value();
  switch (value.kind()) {
    case ValueKind::String: {
      const std::string& text = value.as_string();
      // A text without a leading '#' is plain text; one with '#' must parse as a colour, or the
      // formula fails.
      if (!text.starts_with('#')) return FormulaValue::Text(text);
      if (const auto color = parse_color(text)) return FormulaValue::Color(*color);
      return error("gives the text {}, not a color", debug_quoted(text));
    }
    case ValueKind::Boolean: return FormulaValue::Boolean(value.as_boolean());
    case ValueKind::Float: return FormulaValue::Number(value.as_float());
    case ValueKind::Int: return FormulaValue::Number(static_cast<double>(value.as_int()));
    // Tuples and empty values have no FormulaValue and fall through to "gives no value".
    case ValueKind::Tuple:
    case ValueKind::Empty: break;
  }
  return error("gives no value");
}

Result<FormulaValue> ExpressionFormula::evaluate(const TimeSnapshot* time) const {
  return evaluate_formula(*this, time);
}

// Only the "__" form matches: uses_variable("hour") is true for a Read or Write of __hour, and a
// bare name hour never counts.
bool ExpressionFormula::uses_variable(std::string_view name) const {
  // The tree is stored flat, so looking at every node is the whole walk.
  for (const expression::Node& node : tree_->nodes()) {
    if (node.op != expression::Op::Read && node.op != expression::Op::Write) continue;
    const std::string_view read = tree_->name(node);
    if (read.size() == name.size() + 2 && read.starts_with("__") && read.substr(2) == name) return true;
  }
  return false;
}

// The option values become variables here, once, and are stored in the formula rather than looked
// up at each evaluation.
Result<std::shared_ptr<const Formula>> compile_formula(std::string_view text, const OptionValues& options) {
  auto tree = compile(rewrite_dialect(text));
  if (!tree) return Error{formula_error_text(tree.message())};
  return std::shared_ptr<const Formula>(
      std::make_shared<ExpressionFormula>(std::move(*tree), option_variables(options)));
}

// ---- Messages --------------------------------------------------------------------------------------

std::string formula_error_text(const EvaluationError& error) {
  // A "__" name is one the face wrote with $, so it is reported as $name; a name without it was
  // written bare, hence the hint about $.
  if (const auto& name = error.unbound_variable) {
    if (name->starts_with("__")) return fmt::format("unknown variable ${}", std::string_view(*name).substr(2));
    return fmt::format("unknown name {}: variables are written with $, such as $hour", *name);
  }
  return dollar_form(error.message);
}

std::string formula_error_text(std::string_view evaluator_text) { return dollar_form(evaluator_text); }

}  // namespace quillmere::core::metadata::formula
