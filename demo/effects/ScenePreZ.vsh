// Position only: the pre-pass writes depth.
attribute vec3 A0;
uniform mat4 V37; // sWorldViewProjectionMatrix

void main() {
    gl_Position = vec4(A0, 1.0) * V37;
}
