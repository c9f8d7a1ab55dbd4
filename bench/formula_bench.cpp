// Evaluating the built-in face's formulas: each is compiled once and then
// evaluated for a new time every iteration, with a context made per
// evaluation, as the renderer does every frame. The texts are the formulas
// as the evaluator sees them, after the face dialect rewrite ($second is
// __second, "and" is &&, "lt" is <).

#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "metadata/formula/expression.h"

namespace formula = quillmere::core::metadata::formula;

namespace {

// The time variables of one frame and the face's wave option.
class FrameContext : public formula::EvaluationContext {
 public:
  explicit FrameContext(int millisecond_of_hour)
      : values_{10, millisecond_of_hour / 60000, millisecond_of_hour / 1000 % 60, millisecond_of_hour % 1000, 10, 2024,
                12, 24, 2, 359} {}

  std::optional<formula::Value> get_value(std::string_view name) const override {
    if (name.size() < 2 || name.substr(0, 2) != "__") return std::nullopt;
    name.remove_prefix(2);
    for (std::size_t i = 0; i < kNames.size(); ++i)
      if (name == kNames[i]) return formula::Value::of_int(values_[i]);
    if (name == "wave") return formula::Value::of_boolean(true);
    return std::nullopt;
  }

 private:
  static constexpr std::array<std::string_view, 10> kNames = {
      "hour", "minute", "second", "millisecond", "hour12", "year", "month", "day", "weekday", "yearday"};
  std::array<std::int64_t, 10> values_;
};

void evaluate_formula(benchmark::State& state, std::string_view text) {
  auto tree = formula::compile(text);
  if (!tree) {
    state.SkipWithError(tree.message().c_str());
    return;
  }
  if (!formula::evaluate(**tree, FrameContext(61'030))) {
    state.SkipWithError("the formula fails");
    return;
  }
  int millisecond_of_hour = 0;
  for (auto _ : state) {
    // Steps of 16 ms walk through every branch of the card and wave formulas.
    millisecond_of_hour = (millisecond_of_hour + 16) % 3'600'000;
    formula::Evaluation result = formula::evaluate(**tree, FrameContext(millisecond_of_hour));
    benchmark::DoNotOptimize(result);
  }
}

}  // namespace

BENCHMARK_CAPTURE(evaluate_formula, second_tens_flap,
                  "if((((__second + 59) % 60) != __second  &&  __millisecond  <  192), if((__millisecond / 24)  <  4, "
                  "(22 + (((((__second + 59) % 60)) / 10)) * 4 + (__millisecond / 24)), if((__millisecond / 24)  <  "
                  "8, (66 + (((__second) / 10)) * 4 + (__millisecond / 24) - 4), (110 + (((__second) / 10))))), (110 "
                  "+ (((__second) / 10))))");

BENCHMARK_CAPTURE(evaluate_formula, minute_tens_upper,
                  "if(__wave  &&  __second  <  3, if((__second * 1000 + __millisecond - 220)  <  0, ((((__minute + 59) "
                  "% 60)) / 10), if((__second * 1000 + __millisecond - 220)  <  792, (((((((__minute + 59) % 60)) + "
                  "(((__second * 1000 + __millisecond - 220) / 88) + 1) * 11) % 60)) / 10), ((__minute) / 10))), "
                  "(((__minute) / 10)))");

BENCHMARK_CAPTURE(evaluate_formula, n2_0,
                  "(if(__month == 12  &&  __day  >  25, 31 - __day + if(((__year + 1) % 4 == 0  &&  (__year + 1) % "
                  "100 != 0  ||  (__year + 1) % 400 == 0), 360, 359), if((__year % 4 == 0  &&  __year % 100 != 0  ||  "
                  "__year % 400 == 0), 360, 359) - __yearday)) / 10");

BENCHMARK_CAPTURE(evaluate_formula, bulb0, "0 + if(((__second / 1 + 2) % 4) == 3, 1, ((__second / 1 + 2) % 4))");

BENCHMARK_CAPTURE(evaluate_formula, snow_distant0,
                  "-1.296830 + ((__minute * 60 + __second) * 1000 + __millisecond + 0) % 64000 * 0.0000405259");
