// Object-space position, normal and tangent for the per-pixel lights (the light positions arrive in
// object space); texture coordinates through the diffuse transform.
attribute vec3 A0;
attribute vec2 A1;
attribute vec3 A2;
attribute vec3 A7;
uniform mat4 V37; // sWorldViewProjectionMatrix
uniform vec4 V57; // sTextureMatrix0: the diffuse 2x2 part (m00, m01, m10, m11)
uniform vec4 V58; // sTextureMatrix1: the diffuse translation in xy
varying mediump vec2 uv;
varying mediump vec3 position;
varying mediump vec3 normal;
varying mediump vec3 tangent;

void main() {
    gl_Position = vec4(A0, 1.0) * V37;
    uv = vec2(dot(A1, V57.xz), dot(A1, V57.yw)) + V58.xy;
    position = A0;
    normal = A2;
    tangent = A7;
}
