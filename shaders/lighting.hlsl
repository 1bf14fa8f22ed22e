// Forward lighting of a surface point by up to 64 lights: Lambert diffuse
// with a Blinn-Phong highlight of fixed exponent, a linear falloff to each
// light's range, no ambient or emissive term.
#ifndef LIGHTING_HLSL
#define LIGHTING_HLSL

#include "cbuffers.hlsl"
#include "material.hlsl"

#define NUM_LIGHTS 64
#define DIRECTIONAL_LIGHT 0
#define POINT_LIGHT 1
#define SPOT_LIGHT 2

float3 ComputeBlinnPhong(float3 strength, float3 L, float3 N, float3 V, MaterialData mat)
{
    float3 H = normalize(L + V);
    // The highlight's exponent is fixed; the material's specular power is
    // not used.
    float s = pow(max(dot(N, H), 0.0f), 10.0f);
    return (mat.diffuse + mat.specular * s) * strength;
}

float ComputeAttenuation(float d, float falloff_start, float falloff_end)
{
    return saturate((falloff_end - d) / (falloff_end - falloff_start));
}

float3 ComputeDirectionalLight(Light light, float3 N, float3 V, MaterialData mat)
{
    float3 L = normalize(-light.DirectionWS.xyz);
    float3 strength = light.Color.xyz * max(dot(L, N), 0.0f);
    return ComputeBlinnPhong(strength, L, N, V, mat);
}

float3 ComputePointLight(Light light, float3 position, float3 N, float3 V, MaterialData mat)
{
    float d = distance(position, light.PositionWS.xyz);
    if (d > light.Range)
    {
        return float3(0.0f, 0.0f, 0.0f);
    }
    float3 L = (light.PositionWS.xyz - position) / d;
    float3 strength = light.Color.xyz * max(dot(L, N), 0.0f) * ComputeAttenuation(d, 0.0f, light.Range);
    return ComputeBlinnPhong(strength, L, N, V, mat);
}

float3 ComputeSpotLight(Light light, float3 position, float3 N, float3 V, MaterialData mat)
{
    // SpotlightAngle is a cosine: the point is inside the cone when the
    // cosine of its angle from the spot's direction reaches it.
    float c = dot(normalize(position - light.PositionWS.xyz), light.DirectionWS.xyz);
    if (light.SpotlightAngle <= c)
    {
        return ComputePointLight(light, position, N, V, mat);
    }
    return float3(0.0f, 0.0f, 0.0f);
}

float3 ComputeDualConeSpotLight(Light light, float3 position, float3 N, float3 V, MaterialData mat)
{
    // Lit as a single-cone spot light: the GPU record carries no inner and
    // outer cosines. With them the cone would fade between the two:
    //   float c = dot(normalize(position - light.PositionWS.xyz), light.DirectionWS.xyz);
    //   float cone = smoothstep(cos_cone_outer_angle, cos_cone_inner_angle, c);
    //   return ComputePointLight(light, position, N, V, mat) * cone;
    return ComputeSpotLight(light, position, N, V, mat);
}

float3 ComputeLighting(float3 position, float3 N, float3 V, MaterialData mat, float3 ambient,
                       StructuredBuffer<Light> light_buffer)
{
    float3 color = float3(0.0f, 0.0f, 0.0f);
    [loop]
    for (int i = 0; i < NUM_LIGHTS; ++i)
    {
        Light light = light_buffer[i];
        if (!light.Enabled)
        {
            continue;
        }
        if (light.Type != DIRECTIONAL_LIGHT && distance(light.PositionWS.xyz, position) > light.Range)
        {
            continue;
        }
        switch (light.Type)
        {
        case DIRECTIONAL_LIGHT:
            color += ComputeDirectionalLight(light, N, V, mat);
            break;
        case POINT_LIGHT:
            color += ComputePointLight(light, position, N, V, mat);
            break;
        case SPOT_LIGHT:
            color += ComputeSpotLight(light, position, N, V, mat);
            break;
        default:
            break;
        }
    }
    return saturate(color);
}

#endif
