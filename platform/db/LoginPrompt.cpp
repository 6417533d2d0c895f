#include "LoginPrompt.h"

#include <utility>

namespace db {

namespace {
TLoginPromptFactory &factory()
{
    static TLoginPromptFactory installed;
    return installed;
}
} // namespace

void SetLoginPromptFactory(TLoginPromptFactory maker)
{
    factory() = std::move(maker);
}

TLoginPrompt *CreateLoginPrompt(QObject *owner, const TLoginPromptSettings &settings)
{
    return factory() ? factory()(owner, settings) : nullptr;
}

} // namespace db
