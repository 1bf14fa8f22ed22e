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

// The frame writes the number of light slots in use (registered lights, at
// most NUM_LIGHTS) into the pass record's padding; the slots after them are
// all disabled, so the loop stops there instead of reading every slot.
uint LightSlotsInUse()
{
    return min((uint)max(pass_padding, 0.0f), (uint)NUM_LIGHTS);
}

float3 ComputeLighting(float3 position, float3 N, float3 V, MaterialData mat, float3 ambient,
                       StructuredBuffer<Light> light_buffer)
{
    float3 color = float3(0.0f, 0.0f, 0.0f);
    const uint slots = LightSlotsInUse();
    [loop]
    for (uint i = 0; i < slots; ++i)
    {
        Light light = light_buffer[i];
        if (!light.Enabled)
        {
            continue;
        }
        // One evaluation per light: the directional, point and spot cases
        // differ only in their direction, attenuation and cone test, which
        // are chosen by selects. The per-type functions above compute the
        // same values, operation for operation.
        const bool directional = light.Type == DIRECTIONAL_LIGHT;
        const float d = distance(position, light.PositionWS.xyz);
        const float3 L_directional = normalize(-light.DirectionWS.xyz);
        const float3 L_point = (light.PositionWS.xyz - position) / d;
        const float3 L = directional ? L_directional : L_point;
        const float attenuation_point = ComputeAttenuation(d, 0.0f, light.Range);
        const float attenuation = directional ? 1.0f : attenuation_point;
        const float3 strength = light.Color.xyz * max(dot(L, N), 0.0f) * attenuation;
        const float3 contribution = ComputeBlinnPhong(strength, L, N, V, mat);

        const float c = dot(normalize(position - light.PositionWS.xyz), light.DirectionWS.xyz);
        const bool in_range = directional || !(d > light.Range);
        const bool in_cone = light.Type != SPOT_LIGHT || light.SpotlightAngle <= c;
        // Other types (the dual-cone spot among them) add nothing.
        const bool lit = in_range && in_cone && light.Type <= SPOT_LIGHT;
        const float3 none = float3(0.0f, 0.0f, 0.0f);
        color += lit ? contribution : none;
    }
    return saturate(color);
}

#endif
