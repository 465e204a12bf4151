// One warm, unlit colour.
void main() {
    gl_FragColor = vec4(0.85, 0.55, 0.35, 1.0);
}
