#pragma once

#include "engine/plugins/Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace qm::eng
{

/** The registered plug-in types, the formats external plug-ins load through (VST3) and the list of
    known external plug-ins, which is saved in the engine's settings on every change and read back
    when the engine starts. Makes plug-ins by type name; "vst" is the fixed type of ExternalPlugin.
    Message thread, apart from the known list, which JUCE guards with its own lock. */
class PluginManager : private juce::ChangeListener
{
public:
    /** A registered built-in type. */
    struct BuiltInType
    {
        explicit BuiltInType (const juce::String& typeName) : type (typeName) {}
        virtual ~BuiltInType() = default;

        virtual Plugin::Ptr create (const PluginCreationInfo&) = 0;

        const juce::String type;
    };

    /** The record of a type T with a static `xmlTypeName`. */
    template <typename T>
    struct BuiltInTypeBase : public BuiltInType
    {
        BuiltInTypeBase() : BuiltInType (T::xmlTypeName) {}
        Plugin::Ptr create (const PluginCreationInfo& info) override    { return new T (info); }
    };

    /** Registers the engine's own mixer plug-ins and restores the known list. */
    explicit PluginManager (Engine&);
    ~PluginManager() override;

    juce::AudioPluginFormatManager pluginFormatManager;
    juce::KnownPluginList knownPluginList;

    template <typename T>
    void createBuiltInType()        { createBuiltInType (std::make_unique<BuiltInTypeBase<T>>()); }

    /** Registers a type after those before it; a name already registered is ignored. */
    void createBuiltInType (std::unique_ptr<BuiltInType>);

    /** Type names in registration order. */
    juce::StringArray getBuiltInTypeNames() const;

    /** The plug-in for a PLUGIN element of the edit, by its "type"; null for an unknown type. */
    Plugin::Ptr createNewPlugin (Edit&, const juce::ValueTree&);
    Plugin::Ptr createPlugin (const PluginCreationInfo&);

private:
    Engine& engine;
    std::vector<std::unique_ptr<BuiltInType>> builtInTypes;

    void saveKnownPluginList();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    JUCE_DECLARE_NON_COPYABLE (PluginManager)
};

} // namespace qm::eng
