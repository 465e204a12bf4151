/*
 * Plain 2D vector arithmetic, constexpr throughout and returning results by value.
 */
#pragma once

// A 2D vector of single-precision floats. A new Vector2 is (0, 0).
struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    // Compares the floats exactly: -0 equals 0, and a vector with a NaN component differs even
    // from itself.
    friend constexpr bool operator==(const Vector2&, const Vector2&) = default;
};

static_assert(sizeof(Vector2) == 8, "Vector2 is two packed floats");

constexpr Vector2 operator+(const Vector2& a, const Vector2& b) { return {a.x + b.x, a.y + b.y}; }
constexpr Vector2 operator-(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }
constexpr Vector2 operator-(const Vector2& a) { return {-a.x, -a.y}; }
constexpr Vector2 operator*(const Vector2& a, float s) { return {a.x * s, a.y * s}; }
constexpr Vector2 operator*(float s, const Vector2& a) { return {a.x * s, a.y * s}; }
constexpr float Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
// Needs no square root, so it is the cheaper way to compare lengths; (3, 4) gives 25.
constexpr float LengthSquared(const Vector2& a) { return Dot(a, a); }
