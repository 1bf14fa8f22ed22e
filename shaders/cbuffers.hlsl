// The constant buffers and the light buffer of the scene shaders, laid out
// as the renderer's C++ records. Matrices are row-major: the CPU writes them
// row by row and points are row vectors multiplied on the left.
#ifndef CBUFFERS_HLSL
#define CBUFFERS_HLSL

cbuffer cbPerObject : register(b0)
{
    float4x4 gWorld;
    float4x4 gWorldView;
    float4x4 gWorldViewProj;
};

cbuffer cbPerPass : register(b1)
{
    float total_time;
    float delta_time;
    float near_z;
    float far_z;
    float4x4 view;
    float4x4 inv_view;
    float4x4 projection;
    float4x4 inv_projection;
    float4x4 view_projection;
    float4x4 inv_view_projection;
    float3 eye_pos_w;
    float pass_padding;
    float2 render_target_size;
    float2 inv_render_target_size;
};

struct Light
{
    float4 PositionWS;
    float4 DirectionWS;
    float4 PositionVS;
    float4 DirectionVS;
    float4 Color;
    float SpotlightAngle;
    float Range;
    float Intensity;
    bool Enabled;
    bool Selected;
    uint Type;
    float2 Padding;
};

StructuredBuffer<Light> lights : register(t8);

struct Material
{
    float4 GlobalAmbient;
    float4 AmbientColor;
    float4 EmissiveColor;
    float4 DiffuseColor;
    float4 SpecularColor;
    float4 Reflectance;
    float Opacity;
    float SpecularPower;
    float IndexOfRefraction;
    bool HasAmbientTexture;
    bool HasEmissiveTexture;
    bool HasDiffuseTexture;
    bool HasSpecularTexture;
    bool HasSpecularPowerTexture;
    bool HasNormalTexture;
    bool HasBumpTexture;
    bool HasOpacityTexture;
    float BumpIntensity;
    float SpecularScale;
    float AlphaThreshold;
    float2 Padding;
};

cbuffer cbPerMaterial : register(b2)
{
    Material material;
};

#endif
