#version 440
// A rectangle with its top-left and bottom-right corners cut at 45 degrees,
// filled and optionally outlined, with an anti-aliased edge.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 itemSize;
    float cut;
    float borderWidth;
    vec4 fillColor;   // straight alpha
    vec4 borderColor; // straight alpha
};

float chamferDistance(vec2 p)
{
    float d = max(max(-p.x, p.x - itemSize.x), max(-p.y, p.y - itemSize.y));
    d = max(d, (cut - p.x - p.y) * 0.70710678);
    return max(d, (cut - (itemSize.x - p.x) - (itemSize.y - p.y)) * 0.70710678);
}

void main()
{
    vec2 p = qt_TexCoord0 * itemSize;
    float d = chamferDistance(p);
    float coverage = clamp(0.5 - d, 0.0, 1.0);
    // Inside the outline band the border colour replaces the fill.
    float band = borderWidth > 0.0 ? clamp(d + borderWidth + 0.5, 0.0, 1.0) : 0.0;
    vec4 c = mix(fillColor, borderColor, band);
    fragColor = vec4(c.rgb * c.a, c.a) * coverage * qt_Opacity;
}
