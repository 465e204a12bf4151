// Depth where the diffuse alpha passes the reference; the colour is masked by the pass's state.
uniform sampler2D F6C; // sDiffuseMap
uniform lowp vec4 FBD; // sAlphaParams: the reference in w
varying mediump vec2 uv;

void main() {
    lowp float alpha = texture2D(F6C, uv).a;
    if (alpha < FBD.w)
        discard;
    gl_FragColor = vec4(0.0, 0.0, 0.0, alpha);
}
