// The diffuse texture tinted by the material colour.
uniform sampler2D F6C;
uniform lowp vec4 FB2;
varying mediump vec2 uv;

void main() {
    gl_FragColor = texture2D(F6C, uv) * FB2;
}
