#include "qarnwexodetails.h"

CQARNWexoDetails::CQARNWexoDetails()
{
    amm(WexoName, LocalWexo);
    amm(Passphrase, "");
    amm(Username, "");
    amm(Password, "");
    amm(ProviderType, 0);
    enableActiveRecord();
}
