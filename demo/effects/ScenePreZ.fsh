// The colour is masked by the pass's state; only depth counts.
void main() {
    gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
}
