#version 440
// Places the panel as any ShaderEffect does, and finds where each corner lies
// on the blurred scene from the corner's own position in the window: the glass
// follows every move of the panel (its place, a scrolled view, a lift, an
// animation) without anything recomputed per frame on the CPU.

layout(location = 0) in vec4 qt_Vertex;
layout(location = 1) in vec2 qt_MultiTexCoord0;

layout(location = 0) out vec2 qt_TexCoord0;
layout(location = 1) out vec2 backdropCoord;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 itemSize;
    float cut;
    float hasBackdrop;
    vec4 backdropArea; // the blurred scene's rectangle in the window, as fractions of the window
};

void main()
{
    qt_TexCoord0 = qt_MultiTexCoord0;
    gl_Position = qt_Matrix * qt_Vertex;
    // Normalised device coordinates have y up; the window's fractions run down.
    vec2 ndc = gl_Position.xy / gl_Position.w;
    vec2 window = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    backdropCoord = (window - backdropArea.xy) / backdropArea.zw;
}
