// The diffuse texture lit by the lights baked into the vertex colours (lit bytes times their
// scale), the ambient and first-order harmonic terms and the four slot lights still changing
// (distance falloff squared, wrap-around facing), on the normal map's normal: tangent space is the
// tangent, the bitangent normal x tangent and the normal.
precision mediump float;
uniform sampler2D F6C; // sDiffuseMap
uniform sampler2D F6E; // sNormalMap
uniform vec4 FAE;      // sMaterialBumpScale
uniform vec4 FAF;      // sMaterialBumpOffset
uniform vec4 FAA;      // sMaterialVertexParams: alpha in w
uniform vec4 F0;       // sLightMinDistance, one slot per component
uniform vec4 F1;       // sLightInvDeltaDistance
uniform vec4 F3;       // sLightWrapAroundA
uniform vec4 F4;       // sLightWrapAroundB
uniform vec4 FA;       // sLightPositionX
uniform vec4 FB;       // sLightPositionY
uniform vec4 FC;       // sLightPositionZ
uniform vec4 FF;       // sLight0Color
uniform vec4 F11;      // sLight1Color
uniform vec4 F13;      // sLight2Color
uniform vec4 F15;      // sLight3Color
uniform vec4 F18;      // sSHParam0: c0
uniform vec4 FE3[3];   // sSHParam123: c1 (y), c2 (z), c3 (x)
uniform vec4 FBC;      // sVertexColorParams: the scale of the baked bytes
varying mediump vec2 uv;
varying mediump vec3 position;
varying mediump vec3 normal;
varying mediump vec3 tangent;
varying lowp vec3 baked;

void main() {
    vec3 n = normalize(normal);
    // A tangent along the normal (or none) gives no frame: one across it serves instead.
    vec3 t = tangent - n * dot(n, tangent);
    if (dot(t, t) < 0.01)
        t = cross(n, abs(n.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0));
    t = normalize(t);
    vec3 b = cross(n, t);
    vec3 bump = texture2D(F6E, uv).xyz * FAE.xyz + FAF.xyz;
    // The grey stand-in for a missing normal map maps to no direction at all: keep the surface's.
    if (dot(bump, bump) > 1e-4)
        n = normalize(t * bump.x + b * bump.y + n * bump.z);

    vec3 lit = F18.rgb + FE3[0].rgb * n.y + FE3[1].rgb * n.z + FE3[2].rgb * n.x;
    vec4 dx = FA - position.x;
    vec4 dy = FB - position.y;
    vec4 dz = FC - position.z;
    vec4 r = inversesqrt(max(dx * dx + dy * dy + dz * dz, vec4(1e-6)));
    vec4 falloff = max(1.0 - F1 * max(1.0 / r - F0, 0.0), 0.0);
    vec4 facing = (dx * n.x + dy * n.y + dz * n.z) * r;
    vec4 weight = falloff * falloff * max(F4 + F3 * facing, 0.0);
    lit += baked * FBC.rgb;
    lit += FF.rgb * weight.x + F11.rgb * weight.y + F13.rgb * weight.z + F15.rgb * weight.w;

    vec4 diffuse = texture2D(F6C, uv);
    gl_FragColor = vec4(diffuse.rgb * lit, diffuse.a * FAA.w);
}
