#version 440
// The frosted HUD panel: the blurred scene behind (when the 3D view provides
// one) with raised saturation, a dark translucent fill with a vertical
// gradient, a sheen from the top-left corner, 1 px highlight and shade lines
// and a thin border, all clipped to the chamfered outline.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 1) in vec2 backdropCoord; // this point on the blurred scene
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 itemSize;
    float cut;
    float hasBackdrop;
    vec4 backdropArea; // the blurred scene's rectangle in the window (see panel.vert)
};
layout(binding = 1) uniform sampler2D backdrop;

vec4 over(vec4 dst, vec4 src) // dst premultiplied, src straight alpha
{
    return vec4(src.rgb * src.a + dst.rgb * (1.0 - src.a), src.a + dst.a * (1.0 - src.a));
}

vec4 css(float r, float g, float b, float a)
{
    return vec4(r, g, b, a) / 255.0;
}

void main()
{
    vec2 p = qt_TexCoord0 * itemSize;
    float d = max(max(-p.x, p.x - itemSize.x), max(-p.y, p.y - itemSize.y));
    d = max(d, (cut - p.x - p.y) * 0.70710678);
    d = max(d, (cut - (itemSize.x - p.x) - (itemSize.y - p.y)) * 0.70710678);
    float coverage = clamp(0.5 - d, 0.0, 1.0);

    vec4 c = vec4(0.0);
    if (hasBackdrop > 0.5) {
        vec3 b = texture(backdrop, backdropCoord).rgb;
        float l = dot(b, vec3(0.2126, 0.7152, 0.0722));
        c = vec4(clamp(mix(vec3(l), b, 1.4), 0.0, 1.0), 1.0);
    }

    c = over(c, css(14.0, 22.0, 48.0, 82.0)); // #0e163052
    float t = qt_TexCoord0.y;
    vec4 g = t < 0.3 ? mix(css(150.0, 200.0, 255.0, 15.0), css(150.0, 200.0, 255.0, 3.0), t / 0.3)
                     : mix(css(150.0, 200.0, 255.0, 3.0), css(7.0, 11.0, 29.0, 46.0), (t - 0.3) / 0.7);
    c = over(c, g);

    float reach = 0.6 * length(itemSize);
    c = over(c, css(150.0, 200.0, 255.0, 20.0) * vec4(1.0, 1.0, 1.0, clamp(1.0 - length(p) / reach, 0.0, 1.0)));

    if (p.y < 1.0)
        c = over(c, css(255.0, 255.0, 255.0, 31.0));
    else if (p.y > itemSize.y - 1.0)
        c = over(c, css(0.0, 0.0, 0.0, 51.0));

    // The border runs along the straight edges; the cut corners stay open.
    float edge = min(min(p.x, itemSize.x - p.x), min(p.y, itemSize.y - p.y));
    if (edge < 1.0)
        c = over(c, css(180.0, 220.0, 255.0, 46.0));

    fragColor = c * coverage * qt_Opacity;
}
