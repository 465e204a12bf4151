// Position (stream 0) through the world-view-projection matrix; texture coordinates (stream 1).
attribute vec3 A0;
attribute vec2 A1;
uniform mat4 V37;
varying mediump vec2 uv;

void main() {
    gl_Position = vec4(A0, 1.0) * V37;
    uv = A1;
}
