// The constant buffers and the texture of the interface shaders. Quads are
// placed in interface pixels by the view record and their own world matrix,
// all row-major as the CPU writes them.
#ifndef INTERFACEBUFFERSHLSL
#define INTERFACEBUFFERSHLSL

cbuffer ViewData : register(b0)
{
    float4x4 ProjectionMatrix;
    float4x4 ViewMatrix;
};

cbuffer SpriteData : register(b1)
{
    float4x4 TransformMatrix;
    float4 Color;
    float2 uvMin;
    float2 uvMax;
};

Texture2D SpriteTexture : register(t0);
SamplerState SpriteSampler : register(s0);

#endif
