// Position (stream 0) through the world-view-projection matrix, nothing else.
attribute vec3 A0;
uniform mat4 V37; // sWorldViewProjectionMatrix

void main() {
    gl_Position = vec4(A0, 1.0) * V37;
}
