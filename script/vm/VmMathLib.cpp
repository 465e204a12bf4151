// Math library: every result is single precision; the functions that the
// C library offers in double precision widen the argument and round back.

#include "script/vm/VmMathLib.h"

#include "script/vm/VmAux.h"
#include "script/vm/VmLibs.h"
#include "script/vm/VmObject.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Held in double so that MathDeg and MathRad round to single precision once, at the end: 180
// degrees gives about 3.1415927.
constexpr double kRadiansPerDegree = 0.017453292519943295;

// Fn is a template argument, so each instantiation is a plain function of its own that fits a
// kMathFunctions entry. A non-numeric argument raises an error before Fn runs.
template <double (*Fn)(double)>
int Unary(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(Fn(static_cast<double>(luaL_checknumber(L, 1)))));
    return 1;
}

template <double (*Fn)(double, double)>
int Binary(lua_State* L) {
    double a = luaL_checknumber(L, 1);
    double b = luaL_checknumber(L, 2);
    lua_pushnumber(L, static_cast<lua_Number>(Fn(a, b)));
    return 1;
}

// These wrappers pin each overloaded std function to its double form, giving Unary and Binary one
// signature to take.
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Cos(double x) { return std::cos(x); }
double Cosh(double x) { return std::cosh(x); }
double Exp(double x) { return std::exp(x); }
double Log(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
double Sin(double x) { return std::sin(x); }
double Sinh(double x) { return std::sinh(x); }
double Tan(double x) { return std::tan(x); }
double Tanh(double x) { return std::tanh(x); }
double Atan2(double y, double x) { return std::atan2(y, x); }
double Pow(double x, double y) { return std::pow(x, y); }

int MathAbs(lua_State* L) {
    lua_pushnumber(L, std::fabs(luaL_checknumber(L, 1)));
    return 1;
}

int MathCeil(lua_State* L) {
    lua_pushnumber(L, std::ceil(luaL_checknumber(L, 1)));
    return 1;
}

int MathFloor(lua_State* L) {
    lua_pushnumber(L, VmFloorNumber(luaL_checknumber(L, 1)));
    return 1;
}

int MathSqrt(lua_State* L) {
    lua_pushnumber(L, std::sqrt(luaL_checknumber(L, 1)));
    return 1;
}

// The remainder takes the sign of x: fmod(-5, 3) is -2.
int MathFmod(lua_State* L) {
    lua_Number x = luaL_checknumber(L, 1);
    lua_pushnumber(L, std::fmod(x, luaL_checknumber(L, 2)));
    return 1;
}

int MathModf(lua_State* L) {
    double whole;
    double fraction = std::modf(static_cast<double>(luaL_checknumber(L, 1)), &whole);
    // Whole part first, then fraction, both with the argument's sign: -3.5 returns -3 and -0.5.
    lua_pushnumber(L, static_cast<lua_Number>(whole));
    lua_pushnumber(L, static_cast<lua_Number>(fraction));
    return 2;
}

int MathDeg(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<double>(luaL_checknumber(L, 1)) / kRadiansPerDegree));
    return 1;
}

int MathRad(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<double>(luaL_checknumber(L, 1)) * kRadiansPerDegree));
    return 1;
}

// Splits x into m * 2^e with the magnitude of m in [0.5, 1): 8 returns 0.5 and 4. Zero returns 0
// and 0.
int MathFrexp(lua_State* L) {
    int e;
    lua_pushnumber(L, static_cast<lua_Number>(std::frexp(static_cast<double>(luaL_checknumber(L, 1)), &e)));
    lua_pushinteger(L, e);
    return 2;
}

int MathLdexp(lua_State* L) {
    double m = luaL_checknumber(L, 1);
    // The exponent is truncated towards zero and clamped to int range, so 2.9 scales by 4.
    int e = VmNumberToInt(luaL_checknumber(L, 2));
    lua_pushnumber(L, static_cast<lua_Number>(std::ldexp(m, e)));
    return 1;
}

// Keeps a later argument only when it beats the kept one.
template <bool kMax>
int MathExtreme(lua_State* L) {
    int n = lua_gettop(L);
    // A call with no arguments raises an error here. Comparisons with NaN are false, so a later
    // NaN is skipped while one in first place is kept.
    lua_Number kept = luaL_checknumber(L, 1);
    for (int i = 2; i <= n; i++) {
        lua_Number d = luaL_checknumber(L, i);
        if (kMax ? d > kept : d < kept)
            kept = d;
    }
    lua_pushnumber(L, kept);
    return 1;
}

int CheckInt(lua_State* L, int narg) { return VmNumberToInt(luaL_checknumber(L, narg)); }

int MathRandom(lua_State* L) {
    lua_Number r = VmRandomScale(rand()); // drawn before the arguments are checked
    switch (lua_gettop(L)) {
    case 0:
        lua_pushnumber(L, r);
        break;
    case 1: {
        int u = CheckInt(L, 1);
        luaL_argcheck(L, 1 <= u, 1, "interval is empty");
        // r is below 1, so the floor starts at 0 and the range at 1: u = 6 with r = 0.5 gives 3 +
        // 1 = 4.
        lua_pushnumber(L, std::floor(r * static_cast<lua_Number>(u)) + 1.0f);
        break;
    }
    case 2: {
        int l = CheckInt(L, 1);
        int u = CheckInt(L, 2);
        luaL_argcheck(L, l <= u, 2, "interval is empty");
        // Widened to 64 bits because INT_MIN to INT_MAX spans 2^32 values, more than int holds.
        lua_Number span = static_cast<lua_Number>(static_cast<int64_t>(u) - l + 1);
        // Adding l in double leaves a single rounding of the sum, at the push. With l = 10, u = 12
        // and r = 0.5, floor(1.5) + 10 is 11.
        double picked = static_cast<double>(std::floor(r * span)) + static_cast<double>(l);
        lua_pushnumber(L, static_cast<lua_Number>(picked));
        break;
    }
    default:
        return luaL_error(L, "wrong number of arguments");
    }
    return 1;
}

int MathRandomseed(lua_State* L) {
    // Truncation makes 1.2 and 1.9 the same seed. srand sets state shared by the whole process,
    // not by one lua_State.
    srand(static_cast<unsigned int>(CheckInt(L, 1)));
    return 0;
}

// The null pair at the end stops luaL_register, so new entries go above it.
const luaL_Reg kMathFunctions[] = {{"abs", MathAbs},
                                   {"acos", Unary<Acos>},
                                   {"asin", Unary<Asin>},
                                   {"atan2", Binary<Atan2>},
                                   {"atan", Unary<Atan>},
                                   {"ceil", MathCeil},
                                   {"cosh", Unary<Cosh>},
                                   {"cos", Unary<Cos>},
                                   {"deg", MathDeg},
                                   {"exp", Unary<Exp>},
                                   {"floor", MathFloor},
                                   {"fmod", MathFmod},
                                   {"frexp", MathFrexp},
                                   {"ldexp", MathLdexp},
                                   {"log10", Unary<Log10>},
                                   {"log", Unary<Log>},
                                   {"max", MathExtreme<true>},
                                   {"min", MathExtreme<false>},
                                   {"modf", MathModf},
                                   {"pow", Binary<Pow>},
                                   {"rad", MathRad},
                                   {"random", MathRandom},
                                   {"randomseed", MathRandomseed},
                                   {"sinh", Unary<Sinh>},
                                   {"sin", Unary<Sin>},
                                   {"sqrt", MathSqrt},
                                   {"tanh", Unary<Tanh>},
                                   {"tan", Unary<Tan>},
                                   {nullptr, nullptr}};

} // namespace

lua_Number VmRandomScale(int raw) {
    constexpr lua_Number kTwoMinus31 = 1.0f / 2147483648.0f;
    // A raw 1073741824 gives 0.5 and 2147483647 gives 0. 2147483646 rounds up to 2^31 as a float,
    // so the product is exactly 1 and needs the clamp below.
    lua_Number r = static_cast<lua_Number>(raw % 2147483647) * kTwoMinus31;
    if (r >= 1.0f)
        r = std::nextafter(1.0f, 0.0f);
    return r;
}

int luaopen_math(lua_State* L) {
    // Leaves the library table on top of the stack; each value pushed after it puts the table at
    // -2 for lua_setfield.
    luaL_register(L, "math", kMathFunctions);
    lua_pushnumber(L, static_cast<lua_Number>(M_PI));
    lua_setfield(L, -2, "pi");
    lua_pushnumber(L, HUGE_VALF);
    lua_setfield(L, -2, "huge");
    // mod becomes a second name for the same function value as fmod.
    lua_getfield(L, -1, "fmod");
    lua_setfield(L, -2, "mod");
    return 1;
}
